// Read by LeakSanitizer in sanitizer builds: GLib and GStreamer keep a few allocations of
// their own until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\n";
}
