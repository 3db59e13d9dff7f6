// ThreadSanitizer's options for this suite when it is run by hand: Qt and GLib are not built
// with ThreadSanitizer, and accesses made inside them (their own locks, atomics and the
// hand-overs between their threads) are not followed; every access made by this program's own
// code still is. The test command sets the same in TSAN_OPTIONS (scripts/test.sh).
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
