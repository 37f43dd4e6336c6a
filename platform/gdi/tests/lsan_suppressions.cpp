// fontconfig keeps its configuration and caches for the life of the process
// and frees them only in FcFini, which nothing may call while other code
// might still use fonts; the leak checker is told to ignore them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
