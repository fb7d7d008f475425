// Returns the constant 1; it takes no arguments and touches no state.
extern "C" int geonum_present(void) { return 1; }
