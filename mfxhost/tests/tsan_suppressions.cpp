// Qt's libraries are not built for ThreadSanitizer: the synchronisation of their own worker threads
// (font loading, thread pools) is invisible to it.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\n"
         "race:libQt6Gui.so.6\n";
}
#endif
