// Linked into every test program and into the program's own sanitizer build, read by
// AddressSanitizer and LeakSanitizer in sanitizer builds. The slow unwinder gives whole
// stacks, so that each entry names where a library's own allocation comes from and nothing
// of ours is hidden with it.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions() {
    // GLib allocates tables in its library constructor that it never frees (the loader is
    // named by its module too: without the C library's debug symbols, _dl_init has no
    // name); playbin's dispose leaves a little of GObject's bookkeeping behind; libsoup,
    // which only GStreamer's HTTP source calls, drops the source of a read still pending on
    // a stream that trickles when the pipeline stops.
    return "leak:_dl_init\n"
           "leak:ld-linux-x86-64.so\n"
           "leak:libgstplayback.so\n"
           "leak:libsoup-2.4.so\n";
}
