// fontconfig keeps its pattern caches for the life of the process and frees
// them in ways LeakSanitizer cannot follow; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
