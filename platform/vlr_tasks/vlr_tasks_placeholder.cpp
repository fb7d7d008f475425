// Placeholder until this layer is written.
extern "C" int vlr_tasks_layer_present(void) { return 1; }
