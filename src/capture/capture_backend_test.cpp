#include "capture/capture_backend_test.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace folvane {

namespace {

constexpr int kMaxSide = 16384;

}  // namespace

struct TestCaptureBackend::Buffer {
    std::vector<QRgb> pixels;
};

std::optional<QVector<QRect>> parse_test_screens(QStringView text, QString* error) {
    static const QRegularExpression kEntry(QStringLiteral(R"(^\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*x\s*(\d+)\s*$)"));
    QVector<QRect> screens;
    if (text.trimmed().isEmpty())
        return QVector<QRect>{QRect(0, 0, 1280, 800)};
    for (QStringView entry : text.split(u';')) {
        const QRegularExpressionMatch m = kEntry.match(entry);
        if (!m.hasMatch()) {
            if (error)
                *error = QStringLiteral("\"%1\" is not X,Y,WxH").arg(entry.toString());
            return std::nullopt;
        }
        int v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = m.capturedView(i + 1).toInt(&ok);
            if (!ok || v[i] > kMaxSide)
                v[i] = kMaxSide + 1;  // caught by the size check below
        }
        const QRect r(v[0], v[1], v[2], v[3]);
        if (r.isEmpty() || qint64(v[0]) + v[2] > kMaxSide || qint64(v[1]) + v[3] > kMaxSide) {
            if (error)
                *error =
                    QStringLiteral("\"%1\" is empty or reaches past %2 pixels").arg(entry.toString()).arg(kMaxSide);
            return std::nullopt;
        }
        screens.push_back(r);
    }
    return screens;
}

TestCaptureBackend::TestCaptureBackend() : TestCaptureBackend(qEnvironmentVariable(kTestScreensEnv)) {}

TestCaptureBackend::TestCaptureBackend(QStringView screens) {
    QString why;
    const std::optional<QVector<QRect>> rects = parse_test_screens(screens, &why);
    if (!rects) {
        error_ = QStringLiteral("%1 is malformed: %2").arg(QLatin1String(kTestScreensEnv), why);
        return;
    }
    QRect desktop;
    for (const QRect& r : *rects) {
        desktop |= r;
        monitors_.push_back({QStringLiteral("test-%1").arg(monitors_.size() + 1), r});
    }
    size_ = QSize(desktop.right() + 1, desktop.bottom() + 1);
}

TestCaptureBackend::~TestCaptureBackend() {
    if (current_)
        std::fill(current_->pixels.begin(), current_->pixels.end(), kTestStaleColour);
}

DesktopGrab TestCaptureBackend::grab() {
    DesktopGrab grab;
    if (!error_.isEmpty()) {
        grab.error = error_;
        return grab;
    }
    if (current_) {
        std::fill(current_->pixels.begin(), current_->pixels.end(), kTestStaleColour);
        // Someone still holds the last image: leave it stale and paint this grab elsewhere.
        if (current_.use_count() > 1)
            current_.reset();
    }
    if (!current_) {
        current_ = std::make_shared<Buffer>();
        current_->pixels.resize(size_t(size_.width()) * size_.height());
    }
    QRgb* pixels = current_->pixels.data();
    std::fill(current_->pixels.begin(), current_->pixels.end(), qRgb(0, 0, 0));
    for (const MonitorRect& m : monitors_) {
        for (int y = m.rect.top(); y <= m.rect.bottom(); ++y) {
            QRgb* line = pixels + qsizetype(y) * size_.width();
            for (int x = m.rect.left(); x <= m.rect.right(); ++x)
                line[x] = test_pattern_pixel(x, y);
        }
    }
    grab.image = wrap_kept_memory(current_, reinterpret_cast<uchar*>(pixels), size_);
    grab.monitors = monitors_;
    grab.kept_memory = true;
    return grab;
}

}  // namespace folvane
