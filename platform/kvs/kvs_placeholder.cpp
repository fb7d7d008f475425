// Placeholder until the library is written.
extern "C" int kvs_layer_present(void) { return 1; }
