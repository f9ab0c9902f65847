// Leaks one allocation made inside the system's D-Bus library, as the toolkit's D-Bus use
// leaves some behind at exit, and, with --own, one of its own. Under the sanitizer build
// LeakSanitizer must pass over the first (the suppressions of the dev preset) and still
// report the second.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

int main(int argc, char** argv) {
  void* library = ::dlopen("libdbus-1.so.3", RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "libdbus-1.so.3 is not installed: nothing to check\n");
    return 77;
  }
  using NewSignal = void* (*)(const char*, const char*, const char*);
  auto newSignal = reinterpret_cast<NewSignal>(::dlsym(library, "dbus_message_new_signal"));
  if (newSignal == nullptr) return 77;
  static void* kept = nullptr;  // dropped below, so that only a leak is left
  kept = newSignal("/org/example/Probe", "org.example.Probe", "Left");
  if (kept == nullptr) return 1;
  kept = nullptr;
  if (argc > 1 && std::strcmp(argv[1], "--own") == 0) {
    static int* own = nullptr;
    own = new int[64];
    own[0] = 1;
    own = nullptr;
  }
  return 0;
}
