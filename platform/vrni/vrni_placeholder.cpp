// Placeholder until this layer is written.
extern "C" int vrni_layer_present(void) { return 1; }
