// Returns the constant 1 through a symbol with C linkage.
extern "C" int velor_present(void) { return 1; }
