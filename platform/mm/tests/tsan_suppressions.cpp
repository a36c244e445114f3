// FluidSynth loads SoundFont samples on OpenMP threads; libgomp is not built for ThreadSanitizer,
// so its own synchronisation is invisible to it.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libgomp.so.1\n"
         "race:libgomp.so.1\n";
}
#endif
