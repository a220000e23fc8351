// Every throw passes through here: note the stack, then hand over to the C++ runtime's own
// __cxa_throw.  Re-throws (throw;, std::rethrow_exception) keep the original record.
// This file must not include <cxxabi.h>: the compiler's own declaration of __cxa_throw (which
// this definition matches) differs from the header's.

#include <dlfcn.h>

#include <cstdlib>

namespace folvane {
void note_throw(const void* object, const void* thrower) noexcept;
// Referenced by the reports, so that this file is always linked in with them.
extern const bool kThrowHookLinked = true;
}  // namespace folvane

#if defined(__GLIBCXX__) && !defined(__APPLE__)
extern "C" void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
    using RealThrow = void (*)(void*, void*, void (*)(void*));
    static const RealThrow kReal = reinterpret_cast<RealThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    folvane::note_throw(object, __builtin_return_address(0));
    if (!kReal)
        std::abort();
    kReal(object, type, destroy);
    __builtin_unreachable();
}
#endif
