// Returns the constant 1 through a symbol with C linkage.
extern "C" int qrx_present(void) { return 1; }
