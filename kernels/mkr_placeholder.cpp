// Returns the constant 1 and touches no state.
extern "C" int mkr_present(void) { return 1; }
