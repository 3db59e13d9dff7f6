// Qt and GLib are not built with ThreadSanitizer, so their own locks and atomics are invisible
// to it. Three of their internal hand-overs look like races: the call event Qt allocates on the
// posting thread and frees on the receiving one, the GLib main context set up for a new
// thread, and QThread's finish handshake that ends before its wait condition is destroyed.
// Every access made by this program's own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QMetaMethod::invoke\n"
           "race:g_memdup2\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
