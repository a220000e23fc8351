#include "capture/region_selector.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "base/logging.h"
#include "base/timing.h"
#include "capture/capture.h"
#include "capture/selection_geometry.h"
#include "platform/system_font.h"
#include "ui/theme.h"

namespace folvane {

namespace {
const QColor kDimColour(0, 0, 0, 100);
const QColor kLabelBoxColour(0, 0, 0, 160);
const QColor kLabelTextColour(255, 255, 255);
constexpr int kLabelPointSize = 9;
// Antialiased glyph edges may reach a little past the font's bounding rectangle.
constexpr int kLabelTextSlack = 2;

// The screen's part of an image that covers the virtual desktop, in proportion to its logical
// geometry (each coordinate truncated).
QRect proportional_rect(const QRect& screen, const QRect& desktop, QSize image) {
    const double sx = double(image.width()) / desktop.width();
    const double sy = double(image.height()) / desktop.height();
    return QRect(int((screen.x() - desktop.x()) * sx), int((screen.y() - desktop.y()) * sy), int(screen.width() * sx),
                 int(screen.height() * sy));
}
}  // namespace

// One screen's overlay.  It holds no selection of its own: it draws the selector's.
class RegionSelector::Overlay : public QWidget {
public:
    Overlay(RegionSelector* selector, int index, QScreen* screen, QRect monitor, QWidget* first)
        : QWidget(first, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          selector_(selector),
          index_(index),
          screen_(screen),
          monitor_(monitor),
          label_font_(system_font(), kLabelPointSize) {
        setAttribute(Qt::WA_OpaquePaintEvent);  // every repaint covers its whole region
        setWindowModality(Qt::ApplicationModal);
        setCursor(Qt::CrossCursor);
        QRect geometry = screen ? screen->geometry() : QRect(QPoint(0, 0), monitor.size());
        if (screen)
            setScreen(screen);
        setGeometry(geometry);
        screen_geometry_ = geometry;
        screen_ratio_ = screen ? screen->devicePixelRatio() : 1.0;
        cell_ = QSizeF(double(monitor_.width()) / geometry.width(), double(monitor_.height()) / geometry.height());
        // A scaled screen's logical size is its physical size divided by the ratio and rounded, so
        // the quotient above is the ratio give or take a rounding: use the ratio itself.
        if (screen) {
            const qreal ratio = screen->devicePixelRatio();
            if (std::abs(cell_.width() - ratio) < 0.02 && std::abs(cell_.height() - ratio) < 0.02)
                cell_ = QSizeF(ratio, ratio);
        }
    }

    QRect monitor() const { return monitor_; }
    QSizeF cell() const { return cell_; }
    // The screen's logical geometry when the overlay was built.
    QRect screen_geometry() const { return screen_geometry_; }

    // Whether this overlay, as built, shows `monitor` of the image on `screen` as that screen is
    // now: same screen (still there), same geometry, same ratio.
    bool shows(QScreen* screen, QRect monitor) const {
        if (screen != screen_.data() || monitor != monitor_)
            return false;
        return !screen || (screen->geometry() == screen_geometry_ && screen->devicePixelRatio() == screen_ratio_);
    }

    // A new picture of the same layout: the scaled copy and what the screen shows are stale.
    void new_picture() {
        display_ = QPixmap();
        reset_shown();
    }

    // The selection in this overlay's units, rounded outward; empty without one.
    QRect selection_here() const {
        const QRectF s = selector_->selection_f();
        if (s.isEmpty())
            return {};
        const double left = (s.left() - monitor_.x()) / cell_.width();
        const double top = (s.top() - monitor_.y()) / cell_.height();
        const double right = (s.right() - monitor_.x()) / cell_.width();
        const double bottom = (s.bottom() - monitor_.y()) / cell_.height();
        return QRect(QPoint(int(std::floor(left + 1e-9)), int(std::floor(top + 1e-9))),
                     QPoint(int(std::ceil(right - 1e-9)) - 1, int(std::ceil(bottom - 1e-9)) - 1));
    }

    struct Layout {
        QRect rect;          // the selection; empty without one
        QString text;        // the size label; empty when another overlay draws it
        QRect box;           // the label's box
        QPoint text_origin;  // baseline start of the label text
        QRect label_area;    // box and text together, with room for antialiasing
    };

    Layout layout() const {
        Layout l;
        l.rect = selection_here();
        if (l.rect.isEmpty() || selector_->label_overlay() != index_)
            return l;
        l.text = selector_->label_text();
        // The box is measured with the overlay's own font; the text is drawn in the label font.
        const QFontMetrics box_metrics(font(), this);
        l.box = label_box_rect(l.rect, box_metrics.horizontalAdvance(l.text), box_metrics.height());
        l.text_origin = label_text_origin(l.box);
        const QFontMetrics text_metrics(label_font_, this);
        const QRect text_rect = text_metrics.boundingRect(l.text).translated(l.text_origin);
        l.label_area =
            l.box.united(text_rect.adjusted(-kLabelTextSlack, -kLabelTextSlack, kLabelTextSlack, kLabelTextSlack));
        return l;
    }

    // Schedules a repaint of what differs between the picture on screen and the selection now.
    void refresh() {
        const Layout l = layout();
        const SelectionFootprint now{l.rect.intersected(rect().adjusted(-4, -4, 4, 4)), l.label_area};
        QRegion dirty = changed_region(shown_, now);
        // The same box with other numbers in it: a drag going on over another monitor.
        if (l.text != shown_text_)
            dirty += QRegion(shown_.label) + l.label_area;
        update(dirty);
        shown_ = now;
        shown_text_ = l.text;
    }

    // Forgets what the screen shows: the next show paints everything anyway.
    void reset_shown() {
        shown_ = {};
        shown_text_.clear();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // On Wayland a configure counts as done only with the window's next commit, and Qt
        // commits nothing after a configure that changes neither the size nor the state; sway
        // then waits for its transaction to time out (about 200 ms) before it shows the overlay.
        // A configure that makes the window full screen at the size it has: one pixel drawn
        // again makes that commit (see show() for the configure that gives the size).
        if (event->type() == QEvent::WindowStateChange && isFullScreen() &&
            QGuiApplication::platformName() == QLatin1String("wayland"))
            update(QRect(0, 0, 1, 1));
    }
    void paintEvent(QPaintEvent* event) override {
        guarded(lcApp(), "RegionSelector paintEvent error", [&] { paint(event->region()); });
        if (lcTiming().isDebugEnabled())
            timing_mark(QStringLiteral("overlay %1 painted").arg(index_).toUtf8().constData());
    }
    void mousePressEvent(QMouseEvent* event) override {
        guarded(lcApp(), "RegionSelector mousePressEvent error", [&] {
            if (event->button() == Qt::LeftButton)
                selector_->press(index_, event->position());
        });
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        guarded(lcApp(), "RegionSelector mouseMoveEvent error", [&] { selector_->move(index_, event->position()); });
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        guarded(lcApp(), "RegionSelector mouseReleaseEvent error", [&] {
            if (event->button() == Qt::LeftButton)
                selector_->release(index_, event->position());
        });
    }
    void keyPressEvent(QKeyEvent* event) override {
        guarded(lcApp(), "RegionSelector keyPressEvent error", [&] {
            if (event->key() == Qt::Key_S && !event->isAutoRepeat()) {
                selector_->set_scroll_mode(!selector_->scroll_mode());
                return;
            }
            if (event->key() != Qt::Key_Escape) {
                event->ignore();
                return;
            }
            selector_->cancel();
        });
    }

private:
    // With a physical layout one image pixel is one device pixel here: the picture is copied
    // 1:1 in device pixels straight from the desktop image.  Otherwise a copy scaled to the
    // overlay's units is made once.
    bool one_to_one() const {
        const qreal ratio = devicePixelRatioF();
        return std::abs(cell_.width() - ratio) < 1e-6 && std::abs(cell_.height() - ratio) < 1e-6;
    }

    void paint(const QRegion& region) {
        QPainter p(this);
        const Layout l = layout();
        const QImage& image = selector_->full_res();
        if (one_to_one()) {
            const qreal ratio = devicePixelRatioF();
            const QRect bounds(QPoint(0, 0), monitor_.size());
            // The selection in device pixels, which are image pixels here.
            const QRect lit = selector_->selection().translated(-monitor_.topLeft()) & bounds;
            p.save();
            p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : region) {
                const QRect device =
                    QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect() &
                    bounds;
                if (!device.isEmpty())
                    p.drawImage(device.topLeft(), image, device.translated(monitor_.topLeft()));
            }
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            const QRegion dim = QRegion(bounds) - QRegion(lit);
            for (const QRect& r : region) {
                const QRect device =
                    QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
                for (const QRect& d : dim.intersected(device))
                    p.fillRect(d, kDimColour);
            }
            p.restore();
        } else {
            if (display_.isNull()) {
                display_ = QPixmap::fromImage(
                    image.copy(monitor_).scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
            for (const QRect& r : region) {
                const QRect part = r.intersected(display_.rect());
                if (!part.isEmpty())
                    p.drawPixmap(part.topLeft(), display_, part);
            }
            const QRegion dim = region - QRegion(l.rect);
            for (const QRect& r : dim)
                p.fillRect(r, kDimColour);
        }
        // Only when the platform made the window larger than its picture.
        const QRect covered(QPoint(0, 0),
                            QSizeF(monitor_.width() / cell_.width(), monitor_.height() / cell_.height()).toSize());
        for (const QRect& r : region.subtracted(covered))
            p.fillRect(r, palette().window());

        if (l.rect.isEmpty())
            return;
        p.setPen(QPen(kOverlayBorderColor, kSelectionBorderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRect(l.rect);

        if (l.text.isEmpty() || !region.intersects(l.label_area))
            return;
        p.setPen(Qt::NoPen);
        p.setBrush(kLabelBoxColour);
        p.drawRoundedRect(l.box, 3, 3);
        p.setPen(kLabelTextColour);
        p.setFont(label_font_);
        p.drawText(l.text_origin, l.text);
    }

    RegionSelector* selector_;
    int index_;
    QPointer<QScreen> screen_;  // null for a selector without screens, or once the screen is gone
    QRect screen_geometry_;     // the screen's geometry and ratio when the overlay was built
    qreal screen_ratio_ = 1.0;
    QRect monitor_;  // the part of the desktop image shown, in image pixels
    QSizeF cell_;    // image pixels per logical unit
    QFont label_font_;
    QPixmap display_;           // the picture in overlay units, when not drawn 1:1
    SelectionFootprint shown_;  // what the picture on screen (or already scheduled) shows
    QString shown_text_;        // and the label text there
};

RegionSelector::RegionSelector(const DesktopGrab& grab) : image_(grab.image) { build(monitors_for(grab)); }

QList<RegionSelector::Monitor> RegionSelector::monitors_for(const DesktopGrab& grab) const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<Monitor> monitors;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        auto named = std::find_if(grab.monitors.begin(), grab.monitors.end(),
                                  [&](const MonitorRect& m) { return !m.name.isEmpty() && m.name == screen->name(); });
        QRect rect;
        if (named != grab.monitors.end())
            rect = named->rect;
        else if (i < grab.monitors.size())
            rect = grab.monitors[i].rect;
        else
            rect = proportional_rect(screen->geometry(), virtual_desktop_geometry(), grab.image.size());
        monitors.push_back({screen, rect});
    }
    return monitors;
}

void RegionSelector::reload(const DesktopGrab& grab) {
    image_ = grab.image;
    press_cell_.reset();
    current_cell_.reset();
    selecting_ = false;
    const QList<Monitor> monitors = monitors_for(grab);
    const bool same = !monitors.isEmpty() && monitors.size() == overlays_.size() &&
                      std::equal(monitors.begin(), monitors.end(), overlays_.begin(),
                                 [](const Monitor& m, const Overlay* o) { return o->shows(m.screen, m.rect); });
    if (same) {
        for (Overlay* o : overlays_)
            o->new_picture();
        return;
    }
    qCInfo(lcCapture) << "The screens changed: new overlays for" << monitors.size() << "screens";
    destroy_overlays();
    build(monitors);
}

void RegionSelector::detach_image() {
    image_ = image_.copy();
    image_.setDevicePixelRatio(1.0);
}

RegionSelector::RegionSelector(const QPixmap& screenshot)
    : image_(screenshot.toImage().convertToFormat(QImage::Format_RGB32)) {
    image_.setDevicePixelRatio(1.0);
    QRect desktop = virtual_desktop_geometry();
    QList<Monitor> monitors;
    for (QScreen* screen : QGuiApplication::screens())
        monitors.push_back({screen, proportional_rect(screen->geometry(), desktop, image_.size())});
    build(monitors);
}

void RegionSelector::build(const QList<Monitor>& given) {
    QList<Monitor> monitors = given;
    if (monitors.isEmpty())
        monitors.push_back({nullptr, image_.rect()});
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        QWidget* first = overlays_.isEmpty() ? nullptr : overlays_.first();
        overlays_.push_back(new Overlay(this, int(i), monitors[i].screen, monitors[i].rect, first));
    }
}

RegionSelector::~RegionSelector() { destroy_overlays(); }

void RegionSelector::destroy_overlays() {
    // The later overlays are children of the first.
    if (!overlays_.isEmpty())
        delete overlays_.first();
    overlays_.clear();
}

void RegionSelector::show() {
    timing_mark("overlay show");
    // The later ones first, so that the first (the others' transient parent) ends up active.
    // On Wayland each show makes a new surface, and the compositor's configure that gives it its
    // output's size must be followed by a commit (see Overlay::changeEvent()).  Qt commits
    // after a configure only when the size changes: the overlay starts one pixel short of it, and
    // that configure brings a full paint and its commit.
    const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
    for (qsizetype i = overlays_.size() - 1; i >= 0; --i) {
        overlays_[i]->reset_shown();
        if (wayland && !overlays_[i]->isVisible()) {
            const QSize full = overlays_[i]->screen_geometry().size();
            overlays_[i]->resize(full.width(), qMax(1, full.height() - 1));
        }
        overlays_[i]->showFullScreen();
        overlays_[i]->raise();
    }
    if (!overlays_.isEmpty())
        overlays_.first()->activateWindow();
    timing_mark("overlay shown");
}

void RegionSelector::hide() {
    for (Overlay* o : overlays_)
        o->hide();
}

bool RegionSelector::is_visible() const {
    return std::any_of(overlays_.begin(), overlays_.end(), [](const Overlay* o) { return o->isVisible(); });
}

QList<QWidget*> RegionSelector::overlays() const { return {overlays_.begin(), overlays_.end()}; }

QRect RegionSelector::monitor(int i) const { return overlays_.value(i) ? overlays_[i]->monitor() : QRect(); }

QSizeF RegionSelector::cell(int i) const { return overlays_.value(i) ? overlays_[i]->cell() : QSizeF(); }

QRectF RegionSelector::cell_at(int i, QPointF pos) const {
    QVector<OverlayCells> cells;
    for (const Overlay* o : overlays_)
        cells.push_back({o->screen_geometry(), o->monitor(), o->cell()});
    // Wayland reports a drag's positions beyond the pressed overlay in the compositor's layout.
    const PointerSpan span = QGuiApplication::platformName() == QLatin1String("wayland") ? PointerSpan::LogicalLayout
                                                                                         : PointerSpan::OverlayUnits;
    return cell_under(cells, i, pos, image_.size(), span);
}

QRectF RegionSelector::selection_f() const {
    if (!press_cell_ || !current_cell_)
        return {};
    return press_cell_->united(*current_cell_);
}

QRect RegionSelector::selection() const {
    const QRectF s = selection_f();
    if (s.isEmpty())
        return {};
    // Each of x, y, width and height truncated on its own (a tiny epsilon absorbs the error of
    // multiples of fractional cells).
    const auto trunc = [](double v) { return int(v + 1e-9); };
    return QRect(trunc(s.x()), trunc(s.y()), trunc(s.width()), trunc(s.height()));
}

QRect RegionSelector::selection_on(int i) const {
    return overlays_.value(i) ? overlays_[i]->selection_here() : QRect();
}

QString RegionSelector::label_text() const {
    const QRect s = selection();
    if (s.isNull())
        return {};
    const QString size = QStringLiteral("%1 \u00d7 %2").arg(s.width()).arg(s.height());
    return scroll_mode_ ? size + QStringLiteral("  scrolling capture") : size;
}

void RegionSelector::set_scroll_mode(bool on) {
    scroll_mode_ = on;
    refresh();
}

int RegionSelector::label_overlay() const {
    const QRectF s = selection_f();
    if (s.isEmpty())
        return -1;
    const QPoint corner = s.topLeft().toPoint();
    for (qsizetype i = 0; i < overlays_.size(); ++i) {
        if (overlays_[i]->monitor().contains(corner))
            return int(i);
    }
    // A corner where no monitor shows: the label goes where the drag's latest cell is.
    const QPoint latest = current_cell_->center().toPoint();
    for (qsizetype i = 0; i < overlays_.size(); ++i) {
        if (overlays_[i]->monitor().contains(latest))
            return int(i);
    }
    return 0;
}

QRect RegionSelector::label_box() const {
    const int i = label_overlay();
    return i < 0 ? QRect() : overlays_[i]->layout().box;
}

void RegionSelector::press(int i, QPointF pos) {
    press_cell_ = cell_at(i, pos);
    current_cell_ = press_cell_;
    press_unit_ = overlays_[i]->cell();
    selecting_ = true;
    refresh();
}

void RegionSelector::move(int i, QPointF pos) {
    if (!selecting_)
        return;
    current_cell_ = cell_at(i, pos);
    refresh();
}

void RegionSelector::release(int i, QPointF pos) {
    if (!selecting_)
        return;
    selecting_ = false;
    current_cell_ = cell_at(i, pos);
    const QRectF s = selection_f();
    // Over 5 units either way, in the units of the overlay the drag started on.
    const bool large_enough =
        s.width() / press_unit_.width() > 5 + 1e-9 && s.height() / press_unit_.height() > 5 + 1e-9;
    const QRect source = selection();
    if (large_enough && !source.isEmpty()) {
        QPixmap cut = QPixmap::fromImage(image_.copy(source));
        cut.setDevicePixelRatio(1.0);
        finish_with(cut);
        return;
    }
    finish_with(std::nullopt);
}

void RegionSelector::cancel() {
    // A release that still arrives after the cancel must not end the selection a second time.
    selecting_ = false;
    finish_with(std::nullopt);
}

void RegionSelector::finish_with(const std::optional<QPixmap>& cut) {
    if (cut)
        emit region_selected(*cut);
    else
        emit cancelled();
    hide();
}

void RegionSelector::refresh() {
    for (Overlay* o : overlays_)
        o->refresh();
}

}  // namespace folvane
