// Placeholder until this layer is written.
extern "C" int geo_packages_layer_present(void) { return 1; }
