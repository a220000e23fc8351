#pragma once
// Remembers where each exception was thrown, so that a failure report can show the chain of calls
// in which the failure arose rather than the place where it was finally caught.
//
// Every throw on this thread records the return addresses of its call stack together with the
// address of the thrown object; a report asks for the record of the object it is handling.

#include <exception>
#include <string>
#include <vector>

namespace folvane {

// Return addresses (innermost first) recorded when the object held by `e` was thrown on the
// calling thread; empty when nothing is known (thrown on another thread, or too long ago).
std::vector<void*> throw_site_frames(const std::exception_ptr& e);

// Return addresses of the caller's own stack (innermost first), without this function's frame.
std::vector<void*> current_frames();

// One line per frame: "  #N 0xADDRESS in function+0xOFFSET (module)", function names demangled.
std::vector<std::string> describe_frames(const std::vector<void*>& frames);

// Records the calling thread's stack for the object being thrown (called by the throw hook with
// its own return address, where the chain starts).
void note_throw(const void* object, const void* thrower) noexcept;

}  // namespace folvane
