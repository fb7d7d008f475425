// Returns a constant 1 through C linkage and touches no state.
extern "C" int corvane_core_present(void) { return 1; }
