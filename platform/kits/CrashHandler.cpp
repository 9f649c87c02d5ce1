#include "kits/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace CrashHandler {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr std::size_t kHeaderCapacity = 8192;
constexpr std::size_t kAltStackSize = 64 * 1024;

// Written before any crash (install and arm), only read by the handler.
char g_reportsDirectory[maximumPathLength + 1];
char g_reportHeader[kHeaderCapacity];
std::atomic<AfterReportHook> g_afterReport{nullptr};
std::atomic<bool> g_installed{false};
struct sigaction g_previous[kSignalCount];
char* g_altStack = nullptr;

char g_relaunchPath[maximumPathLength + 1];
char g_relaunchArgument[32];
char* g_relaunchArgv[3] = {nullptr, nullptr, nullptr};
std::atomic<bool> g_relaunchArmed{false};

std::atomic<bool> g_handling{false};

// Async-signal-safe text helpers.
std::size_t textLength(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) return;
        data += written;
        size -= std::size_t(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, textLength(text)); }

// Appends the decimal form of `value` to `buffer` at `at` (bounded).
std::size_t appendNumber(char* buffer, std::size_t at, std::size_t capacity, long long value)
{
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < 23);
    if (negative && at + 1 < capacity) buffer[at++] = '-';
    while (count > 0 && at + 1 < capacity) buffer[at++] = digits[--count];
    buffer[at] = '\0';
    return at;
}

std::size_t appendText(char* buffer, std::size_t at, std::size_t capacity, const char* text)
{
    while (*text != '\0' && at + 1 < capacity) buffer[at++] = *text++;
    buffer[at] = '\0';
    return at;
}

void writeNumberLine(int fd, const char* label, long long value)
{
    char line[64];
    std::size_t at = appendText(line, 0, sizeof line, label);
    at = appendNumber(line, at, sizeof line, value);
    at = appendText(line, at, sizeof line, "\n");
    writeAll(fd, line, at);
}

void writeReport(int signalNumber)
{
    if (g_reportsDirectory[0] == '\0') return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long pid = ::getpid();

    char path[maximumPathLength + 64];
    std::size_t at = appendText(path, 0, sizeof path, g_reportsDirectory);
    at = appendText(path, at, sizeof path, "/crash-");
    at = appendNumber(path, at, sizeof path, pid);
    at = appendText(path, at, sizeof path, "-");
    at = appendNumber(path, at, sizeof path, (long long)now.tv_sec);
    appendText(path, at, sizeof path, ".txt");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeText(fd, g_reportHeader);
    writeNumberLine(fd, "signal: ", signalNumber);
    writeNumberLine(fd, "pid: ", pid);
    writeNumberLine(fd, "time: ", (long long)now.tv_sec);
    writeText(fd, "backtrace:\n");
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void handleSignal(int signalNumber, siginfo_t*, void*)
{
    // A crash inside the handler (or on a second thread at the same time)
    // goes straight to the default action.
    if (!g_handling.exchange(true)) {
        writeReport(signalNumber);
        if (AfterReportHook hook = g_afterReport.load()) hook();
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    // The signal is blocked while its handler runs: let it through now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

bool copyBounded(char* destination, std::size_t capacity, const char* source)
{
    if (!source) {
        destination[0] = '\0';
        return true;
    }
    const std::size_t length = std::strlen(source);
    if (length >= capacity) return false;
    std::memcpy(destination, source, length + 1);
    return true;
}

}  // namespace

bool shouldArmRelaunch(const char* executablePath)
{
    if (!executablePath) return false;
    const bool namesHelper = std::strstr(executablePath, "HalvikHelper") || std::strstr(executablePath, "Brindle");
    return namesHelper && !std::strstr(executablePath, "InfoExtractor");
}

bool ownExecutablePath(char* buffer, std::size_t size)
{
    if (!buffer || size == 0) return false;
    const std::size_t limit = size - 1 < maximumPathLength ? size - 1 : maximumPathLength;
    const ssize_t length = ::readlink("/proc/self/exe", buffer, limit);
    // A result that fills the whole space may have been cut short.
    if (length <= 0 || std::size_t(length) >= limit) {
        buffer[0] = '\0';
        return false;
    }
    buffer[length] = '\0';
    return true;
}

bool install(const char* reportsDirectory, const char* reportHeader, AfterReportHook afterReport)
{
    if (!reportsDirectory || std::strlen(reportsDirectory) > maximumPathLength) return false;
    copyBounded(g_reportsDirectory, sizeof g_reportsDirectory, reportsDirectory);
    if (!copyBounded(g_reportHeader, sizeof g_reportHeader, reportHeader)) {
        std::memcpy(g_reportHeader, reportHeader, sizeof g_reportHeader - 1);
        g_reportHeader[sizeof g_reportHeader - 1] = '\0';
    }
    g_afterReport.store(afterReport);

    // The first call of backtrace loads its unwinder, which allocates: do it
    // now, not in the handler.
    void* warmUp[4];
    (void)::backtrace(warmUp, 4);

    if (!g_altStack) {
        g_altStack = static_cast<char*>(std::malloc(kAltStackSize));
        if (g_altStack) {
            stack_t stack{};
            stack.ss_sp = g_altStack;
            stack.ss_size = kAltStackSize;
            ::sigaltstack(&stack, nullptr);
        }
    }

    if (g_installed.load()) return true;
    struct sigaction action {};
    action.sa_sigaction = &handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            for (int j = 0; j < i; ++j) ::sigaction(kSignals[j], &g_previous[j], nullptr);
            return false;
        }
    }
    g_installed.store(true);
    return true;
}

bool isInstalled() { return g_installed.load(); }

void uninstall()
{
    if (!g_installed.exchange(false)) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_afterReport.store(nullptr);
}

bool armRelaunch(const char* executablePath)
{
    if (!shouldArmRelaunch(executablePath) || std::strlen(executablePath) > maximumPathLength) {
        disarmRelaunch();
        return false;
    }
    g_relaunchArmed.store(false);
    copyBounded(g_relaunchPath, sizeof g_relaunchPath, executablePath);
    copyBounded(g_relaunchArgument, sizeof g_relaunchArgument, relaunchArgument);
    g_relaunchArgv[0] = g_relaunchPath;
    g_relaunchArgv[1] = g_relaunchArgument;
    g_relaunchArgv[2] = nullptr;
    g_relaunchArmed.store(true);
    return true;
}

bool armRelaunchForOwnExecutable()
{
    char path[maximumPathLength + 1];
    if (!ownExecutablePath(path, sizeof path)) {
        disarmRelaunch();
        return false;
    }
    return armRelaunch(path);
}

bool isRelaunchArmed() { return g_relaunchArmed.load(); }

const char* relaunchPath() { return g_relaunchArmed.load() ? g_relaunchPath : ""; }

void disarmRelaunch()
{
    g_relaunchArmed.store(false);
    g_relaunchPath[0] = '\0';
}

void relaunchAfterCrash()
{
    if (!g_relaunchArmed.load()) return;
    const pid_t child = ::_Fork();
    if (child == 0) {
        // The crashing signal is blocked inside its handler; the new process
        // must not inherit that.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(g_relaunchPath, g_relaunchArgv, environ);
        ::_exit(127);
    }
    // The parent goes on to end itself; it does not wait.
}

}  // namespace CrashHandler
