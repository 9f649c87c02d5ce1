#pragma once

// The crash handler under the crash reporter: plain POSIX, free of Qt, so it
// can be built alone (its test drives it in a child process built without
// sanitizers, whose own handlers would take the signals).
//
// Everything the handler needs (the report folder, the report's header, the
// relaunch path and argument list) is copied into static storage when it is
// installed or armed; the handler itself only uses async-signal-safe calls
// (open, write, close, clock_gettime, getpid, _Fork, execve, sigaction,
// raise, _exit).

#include <cstddef>

namespace CrashHandler {

// The longest path the relaunch rule keeps (the process-path query's limit).
inline constexpr std::size_t maximumPathLength = 4096;
// The argument the relaunched helper receives.
inline constexpr const char* relaunchArgument = "--fromCrashRecovery";

// The arming rule: a path is kept when it names the helper application
// ("HalvikHelper") or "Brindle", and does not name the service
// ("InfoExtractor"). A null path (the query failed) never arms.
bool shouldArmRelaunch(const char* executablePath);

// The executable path of this process (at most 4096 bytes, NUL-terminated
// into `buffer`); false when the query fails or the path does not fit.
bool ownExecutablePath(char* buffer, std::size_t size);

using AfterReportHook = void (*)();

// Installs the handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS). On a crash it writes one report file
// "crash-<pid>-<seconds>.txt" into `reportsDirectory` (which must exist),
// starting with `reportHeader`, then the signal, the time and the stack;
// then calls `afterReport` (when given), restores the default action and
// raises the signal again so the process ends as it would have.
// Answers false when the folder path is too long or a handler could not be
// installed. A second install replaces the settings.
bool install(const char* reportsDirectory, const char* reportHeader, AfterReportHook afterReport);
bool isInstalled();
// Restores the previous handlers (tests).
void uninstall();

// The relaunch rule, step 1: queries this process's own path and, when
// `shouldArmRelaunch` accepts it, keeps it with the argument list
// [path, "--fromCrashRecovery"] and sets the armed flag. Answers the flag.
bool armRelaunchForOwnExecutable();
// The same for a given path (tests).
bool armRelaunch(const char* executablePath);
bool isRelaunchArmed();
// The kept path ("" when disarmed).
const char* relaunchPath();
void disarmRelaunch();

// The relaunch rule, step 2 (async-signal-safe): when armed, starts the kept
// executable as a new process with the single argument
// "--fromCrashRecovery" and does not wait for it. Suitable as the
// after-report hook.
void relaunchAfterCrash();

}  // namespace CrashHandler
