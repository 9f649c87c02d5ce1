// A small program for the crash handler's test, built without sanitizers
// (whose own handlers would take the signals) and without Qt.
//
//   probe <reports folder> segv|abort   installs the handler, arms the
//                                       relaunch rule for its own path,
//                                       prints "armed=<0|1>", then crashes
//   probe --fromCrashRecovery           (the relaunch) writes its arguments
//                                       into $CRASH_PROBE_MARKER and exits
#include "kits/CrashHandler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], CrashHandler::relaunchArgument) == 0) {
        const char* marker = std::getenv("CRASH_PROBE_MARKER");
        if (!marker) return 4;
        std::FILE* file = std::fopen(marker, "w");
        if (!file) return 5;
        std::fprintf(file, "argc=%d", argc);
        for (int i = 1; i < argc; ++i) std::fprintf(file, " %s", argv[i]);
        std::fclose(file);
        return 0;
    }
    if (argc != 3) return 2;
    if (!CrashHandler::install(argv[1], "probe report\n", &CrashHandler::relaunchAfterCrash)) return 6;
    const bool armed = CrashHandler::armRelaunchForOwnExecutable();
    std::printf("armed=%d\n", armed ? 1 : 0);
    std::fflush(stdout);
    if (std::strcmp(argv[2], "segv") == 0) {
        // A null pointer the compiler cannot see through.
        volatile int* pointer = reinterpret_cast<volatile int*>(std::uintptr_t(argc - 3));
        *pointer = 1;
    } else if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    }
    return 3;
}
