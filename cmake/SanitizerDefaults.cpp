// Linked into every program of a sanitizer build (QUELVOR_SANITIZE): what the runtimes read
// at start-up, so a run of the tests needs no environment of its own.

// Leaks that libraries of the system keep on purpose are not ours to report: libdbus holds
// its buffers until dbus_shutdown(), which Qt's platform plugin never calls.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
