// Linked into the Qt tests. Debian's Qt is built without frame pointers, so the fast unwinder
// stops at the first Qt frame and a leak's stack never shows the plugin that owns it; the slow
// unwinder shows it, so that tests/lsan.supp can name the plugin instead of Qt's own classes.
// Undefined behaviour traps in the AddressSanitizer build: handle_sigill reports it with its stack.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:handle_sigill=1";
}
