// Gives C callers a mac_present function that always returns 1.
extern "C" int mac_present(void) { return 1; }
