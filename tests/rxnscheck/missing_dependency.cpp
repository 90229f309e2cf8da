// A library a fixture plug-in imports, left behind when the plug-in alone is copied elsewhere:
// the dependency a user forgets to ship.
#if defined(_WIN32)
#define MISSING_DEPENDENCY_EXPORT __declspec(dllexport)
#else
#define MISSING_DEPENDENCY_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MISSING_DEPENDENCY_EXPORT int missing_dependency_value() { return 0; }
