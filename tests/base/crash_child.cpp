// Prepares the process exactly as the program does, starts an idle thread, then fails in the way
// its first argument names: in a worker thread, in the main thread, or ("gui-segv") in a handler
// run by the Qt event loop of a running application.  The tests read the crash dump it leaves on
// standard error, or in folvane.log when it was started with standard error closed.
#include "base/process_setup.h"

#include <QApplication>
#include <QTimer>

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// Not static and not inlined, so that their names show in the dump.
__attribute__((noinline, no_sanitize("address", "undefined"))) void crash_with_null_write(int* target) {
    int* volatile where = target;
    *where = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) int divide_by_zero(int divisor) {
    volatile int d = divisor;
    return 100 / d;
}
__attribute__((noinline)) void execute_illegal_instruction() { __builtin_trap(); }
// Called by a timer inside the running Qt event loop, like any handler of the program.
__attribute__((noinline)) void crash_in_event_handler() {
    crash_with_null_write(nullptr);
    asm volatile("");  // keeps the call above from becoming a jump, so this frame shows
}

int main(int argc, char** argv) {
    if (argc < 2 || !folvane::prepare_process())
        return 2;
    const char* mode = argv[1];
    std::thread([] {
        pthread_setname_np(pthread_self(), "fv-idle");
        for (;;)
            pause();
    }).detach();
    usleep(50 * 1000);  // let the idle thread name itself

    if (!std::strcmp(mode, "segv")) {
        std::thread([] {
            pthread_setname_np(pthread_self(), "fv-crasher");
            crash_with_null_write(nullptr);
        }).join();
    } else if (!std::strcmp(mode, "fpe")) {
        return divide_by_zero(0);
    } else if (!std::strcmp(mode, "abort")) {
        std::abort();
    } else if (!std::strcmp(mode, "ill")) {
        execute_illegal_instruction();
    } else if (!std::strcmp(mode, "bus")) {
        raise(SIGBUS);
    } else if (!std::strcmp(mode, "gui-segv")) {
        QApplication app(argc, argv);
        QTimer::singleShot(0, [] { crash_in_event_handler(); });
        return app.exec();
    } else if (!std::strcmp(mode, "throw-in-thread")) {
        std::thread([] {
            pthread_setname_np(pthread_self(), "fv-thrower");
            throw std::runtime_error("unguarded failure");
        }).join();
    }
    return 3;
}
