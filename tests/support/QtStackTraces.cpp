// Linked into the Qt tests. Debian's Qt is built without frame pointers, so the fast unwinder
// stops at the first Qt frame and a leak's stack never shows the plugin that owns it; the slow
// unwinder shows it, so that tests/lsan.supp can name the plugin instead of Qt's own classes.
// The slow unwinder runs on every allocation, so it keeps only the frames nearest the allocation:
// the plugins' frames sit within six of it, and twelve leave room.
// Undefined behaviour traps in the AddressSanitizer build: handle_sigill reports it with its stack.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:malloc_context_size=12:handle_sigill=1";
}
