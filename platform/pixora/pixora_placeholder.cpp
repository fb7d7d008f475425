// Placeholder until the library is written.
extern "C" int pixora_layer_present(void) { return 1; }
