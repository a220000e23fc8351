#include "base/crash_dump_internal.h"

#include <pthread.h>

#include <cstdint>

// macOS has no /proc and no way to signal one thread of the process by its system id, so the
// dump holds the stack of the thread that received the signal only.

namespace folvane::crash_dump {

long current_thread_id() {
    std::uint64_t tid = 0;
    pthread_threadid_np(nullptr, &tid);
    return long(tid);
}

// pthread_getname_np is not async-signal-safe: no names on macOS.
void put_thread_name(long) {}

void dump_other_threads(long) { put("\n(the other threads' stacks are not written on macOS)\n"); }

bool install_thread_dump_request() { return true; }

}  // namespace folvane::crash_dump
