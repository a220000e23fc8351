#include "base/throw_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace folvane {
namespace {

constexpr int kMaxFrames = 64;
constexpr int kRecords = 8;  // a few throws deep: failures raised while handling another one

struct ThrowRecord {
    const void* object = nullptr;
    int count = 0;
    void* frames[kMaxFrames];
};

struct ThrowLog {
    ThrowRecord records[kRecords];
    int next = 0;
};

thread_local ThrowLog t_throws;

const void* object_of(const std::exception_ptr& e) {
    // Both libstdc++ and libc++ hold exactly the thrown object's address in an exception_ptr.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&e), sizeof object);
    return object;
}

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : std::string(name);
}

}  // namespace

extern const bool kThrowHookLinked;

void note_throw(const void* object, const void* thrower) noexcept {
    ThrowRecord& r = t_throws.records[t_throws.next];
    t_throws.next = (t_throws.next + 1) % kRecords;
    r.object = object;
    // Start the chain at the throwing function: drop this function's frame, the throw hook's and
    // whatever else lies above the hook's return address.
    void* frames[kMaxFrames + 4];
    const int n = backtrace(frames, kMaxFrames + 4);
    int first = n > 2 ? 2 : n;
    for (int i = 0; i < n && i < 8; ++i)
        if (frames[i] == thrower) {
            first = i;
            break;
        }
    r.count = std::min(n - first, kMaxFrames);
    std::memcpy(r.frames, frames + first, sizeof(void*) * size_t(r.count));
}

std::vector<void*> throw_site_frames(const std::exception_ptr& e) {
    const void* object = e ? object_of(e) : nullptr;
    if (!object || !kThrowHookLinked)
        return {};
    // Newest first: the same address may have been reused by an older, already finished throw.
    for (int i = 1; i <= kRecords; ++i) {
        const ThrowRecord& r = t_throws.records[(t_throws.next - i + kRecords) % kRecords];
        if (r.object == object)
            return std::vector<void*>(r.frames, r.frames + r.count);
    }
    return {};
}

std::vector<void*> current_frames() {
    void* frames[kMaxFrames];
    const int n = backtrace(frames, kMaxFrames);
    return n > 1 ? std::vector<void*>(frames + 1, frames + n) : std::vector<void*>{};
}

std::vector<std::string> describe_frames(const std::vector<void*>& frames) {
    std::vector<std::string> lines;
    lines.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        void* const address = frames[i];
        std::string where = "??";
        Dl_info info{};
        if (dladdr(address, &info) && info.dli_sname) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "+0x%zx",
                          size_t(static_cast<const char*>(address) - static_cast<const char*>(info.dli_saddr)));
            where = demangle(info.dli_sname) + offset;
        }
        std::string module;
        if (info.dli_fname && *info.dli_fname) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            module = std::string(" (") + (slash ? slash + 1 : info.dli_fname) + ")";
        }
        char head[64];
        std::snprintf(head, sizeof head, "  #%zu %p in ", i, address);
        lines.push_back(head + where + module);
    }
    return lines;
}

}  // namespace folvane
