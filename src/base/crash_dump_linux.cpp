#include "base/crash_dump_internal.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

// Linux: every thread is listed from /proc/self/task and asked, one after another, through a
// real-time signal to write its own stack.

namespace folvane::crash_dump {
namespace {

// The signal that asks another thread to write its own stack while the process is dying.
int dump_request_signal() { return SIGRTMIN + 5; }

std::atomic<bool> g_thread_done{false};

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

}  // namespace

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

long current_thread_id() { return long(syscall(SYS_gettid)); }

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

bool install_thread_dump_request() {
    struct sigaction request {};
    request.sa_handler = on_dump_request;
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    return sigaction(dump_request_signal(), &request, nullptr) == 0;
}

}  // namespace folvane::crash_dump
