#include "base/crash_dump.h"

#include "base/crash_dump_internal.h"

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// The parts of the crash dump every POSIX system shares: the output helpers, the fatal-signal
// handler and its installation.  Listing and asking the other threads is the platform's part
// (crash_dump_linux.cpp, crash_dump_mac.cpp).

namespace folvane {
namespace crash_dump {

constexpr int kFatalSignals[] = {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL};
constexpr int kMaxFrames = 128;

namespace {

std::atomic<long> g_dumping_thread{0};

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    }
    return "fatal signal";
}

void put_own_stack() {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace

void put(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        text += n;
        left -= size_t(n);
    }
}

void put_number(long value) {
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    const bool negative = value < 0;
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 1);
    if (negative)
        digits[--i] = '-';
    put(digits + i);
}

void put_own_stack() {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

namespace {

void on_fatal_signal(int sig, siginfo_t*, void*) {
    const long self = current_thread_id();
    long expected = 0;
    if (g_dumping_thread.compare_exchange_strong(expected, self)) {
        put("\nFatal signal ");
        put(signal_name(sig));
        put(" received by thread ");
        put_number(self);
        put_thread_name(self);
        put("\n\n--- thread ");
        put_number(self);
        put_thread_name(self);
        put(" (received the signal) ---\n");
        put_own_stack();
        dump_other_threads(self);
        put("\n");
    } else if (expected != self) {
        // Another thread is already writing the dump and will end the process.
        for (;;)
            pause();
    }
    // The default action: restore it, then let the signal through again.  A fault re-executes the
    // faulting instruction on return; a raised signal is raised once more.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace
}  // namespace crash_dump

bool install_crash_dump_handler() {
    // backtrace() loads its unwinder on first use; do that now, outside signal context.
    void* warm[2];
    backtrace(warm, 2);

    static char* alt_stack = nullptr;
    if (!alt_stack) {
        const size_t size = 64 * 1024;
        alt_stack = static_cast<char*>(std::malloc(size));
        if (alt_stack) {
            stack_t ss{};
            ss.ss_sp = alt_stack;
            ss.ss_size = size;
            sigaltstack(&ss, nullptr);
        }
    }

    bool ok = crash_dump::install_thread_dump_request();

    struct sigaction fatal {};
    fatal.sa_sigaction = crash_dump::on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    for (int sig : crash_dump::kFatalSignals)
        ok = sigaction(sig, &fatal, nullptr) == 0 && ok;
    return ok;
}

}  // namespace folvane
