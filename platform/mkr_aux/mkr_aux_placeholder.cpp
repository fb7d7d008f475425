// Placeholder until this layer is written.
extern "C" int mkr_aux_layer_present(void) { return 1; }
