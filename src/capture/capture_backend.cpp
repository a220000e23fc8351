#include "capture/capture_backend.h"

#include "capture/capture_backend_kwin.h"
#include "capture/capture_backend_portal.h"
#include "capture/capture_backend_qt.h"
#include "capture/capture_backend_test.h"
#include "capture/capture_choice.h"
#ifdef FOLVANE_CAPTURE_WLR
#include "capture/capture_backend_wlr.h"
#endif
#ifdef FOLVANE_CAPTURE_X11
#include "capture/capture_backend_x11.h"
#endif

#include <QGuiApplication>

#include "base/logging.h"

#include <atomic>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace folvane {

namespace {

// The first reason the fast grab is not used, naming the backend used instead; later ones would
// only repeat it.
void log_fallback_once(const QString& why, const QString& fallback) {
    static std::atomic_flag logged;
    if (logged.test_and_set())
        return;
    if (fallback == QLatin1String("qt"))
        qCWarning(lcCapture).noquote() << "Grabbing the screen through Qt, which is much slower:" << why;
    else
        qCWarning(lcCapture).noquote() << QStringLiteral("Grabbing the screen through the %1 backend:").arg(fallback)
                                       << why;
}

#ifdef __linux__
// Anonymous memory aligned to 2 MiB so that every part of it can be a transparent huge page.
struct HugeBuffer {
    void* mapping = nullptr;
    size_t length = 0;
};

void free_huge_buffer(void* info) {
    auto* buffer = static_cast<HugeBuffer*>(info);
    munmap(buffer->mapping, buffer->length);
    delete buffer;
}

// A copy of `image` in its own huge-page-backed mapping, or a null image when there is none.
QImage copy_to_huge_pages(const QImage& image) {
    constexpr size_t kHugePage = size_t{2} << 20;
    const size_t bytes = size_t(image.sizeInBytes());
    const size_t length = bytes + kHugePage;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return {};
    const auto start = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
    auto* data = reinterpret_cast<uchar*>(start);
    madvise(data, bytes, MADV_HUGEPAGE);  // advice only: without THP this is a plain copy
    std::memcpy(data, image.constBits(), bytes);
    auto* info = new HugeBuffer{mapping, length};
    QImage copy(data, image.width(), image.height(), image.bytesPerLine(), image.format(), free_huge_buffer, info);
    if (copy.isNull()) {
        free_huge_buffer(info);
        return {};
    }
    return copy;
}
#endif

}  // namespace

QImage DesktopGrab::owned_image() const {
    if (!kept_memory || image.isNull())
        return image;
#ifdef __linux__
    // Below a few huge pages the page faults of a plain copy cost little.
    if (image.sizeInBytes() >= qsizetype{8} << 20) {
        if (QImage copy = copy_to_huge_pages(image); !copy.isNull())
            return copy;
    }
#endif
    return image.copy();
}

QImage wrap_kept_memory(std::shared_ptr<void> owner, uchar* data, QSize size) {
    auto* hold = new std::shared_ptr<void>(std::move(owner));
    QImage image(
        data, size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32,
        [](void* info) { delete static_cast<std::shared_ptr<void>*>(info); }, hold);
    if (image.isNull())
        delete hold;  // a null image never calls its cleanup function
    return image;
}

FallbackCaptureBackend::FallbackCaptureBackend(std::unique_ptr<CaptureBackend> first, Factory make_fallback)
    : active_(std::move(first)), make_fallback_(std::move(make_fallback)) {}

QString FallbackCaptureBackend::name() const { return active_->name(); }

DesktopGrab FallbackCaptureBackend::grab() {
    DesktopGrab grab = active_->grab();
    if (grab.ok() || !make_fallback_)
        return grab;
    const QString why = active_->name() + QStringLiteral(" failed: ") + grab.error;
    const Factory make = std::move(make_fallback_);
    make_fallback_ = nullptr;
    // Images from the old backend keep their memory alive through its shared owners.
    active_ = make();
    log_fallback_once(why, active_->name());
    return active_->grab();
}

bool is_wayland_session() {
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return true;
    // A program on XWayland sees only its own X server's windows, not the desktop.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool uses_screenshot_portal() { return choose_capture_backend(current_capture_facts()).backend == "portal"; }

std::unique_ptr<CaptureBackend> make_named_capture_backend(const QString& name) {
    if (name == QLatin1String("test"))
        return std::make_unique<TestCaptureBackend>();
    if (name == QLatin1String("qt"))
        return std::make_unique<QtCaptureBackend>();
#ifdef FOLVANE_CAPTURE_X11
    if (name == QLatin1String("x11shm"))
        return std::make_unique<X11ShmCaptureBackend>();
#endif
    if (name == QLatin1String("portal"))
        return std::make_unique<PortalCaptureBackend>();
    if (name == QLatin1String("kwin"))
        return std::make_unique<KWinCaptureBackend>();
#ifdef FOLVANE_CAPTURE_WLR
    if (name == QLatin1String("wlr"))
        return std::make_unique<WlrScreencopyBackend>();
#endif
    return nullptr;
}

std::unique_ptr<CaptureBackend> make_chosen_capture_backend(const CaptureChoice& choice) {
    if (!choice.warning.isEmpty())
        qCWarning(lcCapture).noquote() << choice.warning;
    std::unique_ptr<CaptureBackend> first = make_named_capture_backend(choice.backend);
    if (!first) {
        // A backend this build lacks: Qt's grab says what it can.
        qCWarning(lcCapture).noquote() << "No capture backend" << choice.backend << "in this build";
        return std::make_unique<QtCaptureBackend>();
    }
    if (choice.fallback.isEmpty())
        return first;
    const QString fallback = choice.fallback;
#ifdef FOLVANE_CAPTURE_X11
    if (auto* shm = dynamic_cast<X11ShmCaptureBackend*>(first.get())) {
        if (const QString why = shm->probe(); !why.isEmpty()) {
            log_fallback_once(why, fallback);
            return make_named_capture_backend(fallback);
        }
    }
#endif
    return std::make_unique<FallbackCaptureBackend>(std::move(first),
                                                    [fallback] { return make_named_capture_backend(fallback); });
}

std::unique_ptr<CaptureBackend> make_capture_backend() {
    return make_chosen_capture_backend(choose_capture_backend(current_capture_facts()));
}

}  // namespace folvane
