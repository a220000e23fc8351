#include "app/crash_dump.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace folvane {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL};
constexpr int kMaxFrames = 128;

// The signal that asks another thread to write its own stack while the process is dying.
int dump_request_signal() { return SIGRTMIN + 5; }

std::atomic<int> g_dumping_thread{0};
std::atomic<bool> g_thread_done{false};

// --- async-signal-safe output helpers ---------------------------------------------------------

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

long thread_id() { return long(syscall(SYS_gettid)); }

// The thread's name from /proc/self/task/<tid>/comm, without the trailing newline.
void put_thread_name(long tid) {
    char path[64] = "/proc/self/task/";
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    long v = tid;
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v && i > 0);
    std::strcat(path, digits + i);
    std::strcat(path, "/comm");
    char name[32] = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0)
        return;
    for (ssize_t k = 0; k < n; ++k)
        if (name[k] == '\n')
            name[k] = '\0';
    put(" \"");
    put(name);
    put("\"");
}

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

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Another thread, asked by the dying one: writes its stack, then says it is done.
void on_dump_request(int) {
    const int saved = errno;
    put_own_stack();
    g_thread_done.store(true);
    errno = saved;
}

// Asks every other thread of the process, one after another, to write its stack.
void dump_other_threads(long self) {
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        put("(the other threads cannot be listed)\n");
        return;
    }
    char buffer[4096];
    for (;;) {
        const long bytes = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (bytes <= 0)
            break;
        for (long offset = 0; offset < bytes;) {
            struct Entry {
                unsigned long long ino;
                long long off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(buffer + offset);
            offset += entry->reclen;
            if (entry->name[0] < '0' || entry->name[0] > '9')
                continue;
            long tid = 0;
            for (const char* c = entry->name; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            if (tid == self)
                continue;
            put("\n--- thread ");
            put_number(tid);
            put_thread_name(tid);
            put(" ---\n");
            g_thread_done.store(false);
            if (syscall(SYS_tgkill, getpid(), tid, dump_request_signal()) != 0) {
                put("(gone)\n");
                continue;
            }
            int waited = 0;
            while (!g_thread_done.load() && waited < 1000) {
                sleep_ms(2);
                waited += 2;
            }
            if (!g_thread_done.load())
                put("(no answer: the thread blocks signals or is stuck)\n");
        }
    }
    close(dir);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    const long self = thread_id();
    int expected = 0;
    if (g_dumping_thread.compare_exchange_strong(expected, int(self))) {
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
    } else if (expected != int(self)) {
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

    bool ok = true;
    struct sigaction request {};
    request.sa_handler = on_dump_request;
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    ok = sigaction(dump_request_signal(), &request, nullptr) == 0 && ok;

    struct sigaction fatal {};
    fatal.sa_sigaction = on_fatal_signal;
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    for (int sig : kFatalSignals)
        ok = sigaction(sig, &fatal, nullptr) == 0 && ok;
    return ok;
}

}  // namespace folvane
