#pragma once
// The two hooks that receive failures nothing else handled.
//
// exception_hook: the GUI (main) thread.  Application::notify() hands it every failure that
// escapes an event handler or a slot, and start-up hands it a failure that escapes before the
// event loop runs.  It logs "Unhandled exception:" with details at CRITICAL on "folvane" and
// writes the same report to standard error.
//
// thread_exception_hook: every other thread the program starts.  Run a worker body through
// run_guarded_thread() and a failure escaping it is logged as "Unhandled thread exception in
// <name>:" with details at CRITICAL on "folvane"; nothing goes to standard error and only that
// thread's body ends.

#include <QString>

#include <exception>
#include <utility>

namespace folvane {

void exception_hook(const std::exception_ptr& failure) noexcept;

void thread_exception_hook(const QString& thread_description, const std::exception_ptr& failure) noexcept;

// The calling thread's name as the system knows it ("folvane", "QThread", "upload", ...).
QString current_thread_name();

// Runs `body` on the calling (worker) thread; a failure escaping it goes to
// thread_exception_hook with `thread_description` (the thread's own name when empty).
template <class F>
void run_guarded_thread(const QString& thread_description, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        thread_exception_hook(thread_description.isEmpty() ? current_thread_name() : thread_description,
                              std::current_exception());
    }
}

// Makes std::terminate() (a failure escaping a thread that was not started through
// run_guarded_thread, or a noexcept function) log the failure before the process aborts.
void install_terminate_logger();

}  // namespace folvane
