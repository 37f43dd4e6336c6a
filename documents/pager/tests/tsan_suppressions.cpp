// Linked into the pagers' tests, which lay pages out on several threads.
//
// ThreadSanitizer does not see the synchronisation inside libraries that
// are not instrumented: fontconfig's caches, shared by the threads that use
// fonts under fontconfig's own locking (pango even starts fontconfig on a
// thread of its own); HarfBuzz's font data, loaded lazily and published
// with atomic operations; and GLib's slice allocator, which hands blocks
// between threads through per-thread magazines. Races it reports there are
// not ours.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libharfbuzz.so\n"
           "race:g_slice_\n";
}
