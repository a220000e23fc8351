#pragma once
// The crash dump: on SIGSEGV, SIGFPE, SIGABRT, SIGBUS or SIGILL the handler writes the signal's
// name and the call stack of every thread of the process (the one that received the signal
// marked) to standard error, then lets the signal take its default action.  Everything it does is
// safe in signal context: raw write(2), backtrace_symbols_fd(), /proc reads with open/read.

namespace folvane {

// Installs the handler for the five fatal signals (and an alternate signal stack for the calling
// thread, so that a stack overflow can still be reported).  Returns false when a handler could
// not be installed.
bool install_crash_dump_handler();

}  // namespace folvane
