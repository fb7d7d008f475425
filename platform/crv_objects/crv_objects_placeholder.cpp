// Placeholder until this layer is written.
extern "C" int crv_objects_layer_present(void) { return 1; }
