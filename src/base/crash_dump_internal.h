#pragma once
// Between the shared crash dump (crash_dump.cpp) and its platform part (crash_dump_linux.cpp,
// crash_dump_mac.cpp).  Every function here runs in signal context and is async-signal-safe.

namespace folvane::crash_dump {

// Shared output helpers: raw write(2) to standard error.
void put(const char* text);
void put_number(long value);
// The calling thread's stack, one frame a line.
void put_own_stack();

// Platform part.
// The calling thread's id as the system shows it (Linux: the tid; macOS: pthread_threadid_np).
long current_thread_id();
// Writes ` "name"` for the thread, or nothing where the name cannot be read safely.
void put_thread_name(long tid);
// Writes the stack of every thread but `self`, each under a "--- thread N ---" line, or one line
// saying why that is not possible here.
void dump_other_threads(long self);
// Installs what dump_other_threads() needs (the request signal's handler); false on failure.
bool install_thread_dump_request();

}  // namespace folvane::crash_dump
