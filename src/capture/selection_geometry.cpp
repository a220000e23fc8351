#include "capture/selection_geometry.h"

#include <QChar>

#include <algorithm>
#include <cmath>

namespace folvane {

namespace {
// The 2-unit border pen covers one unit on either side of the selection's edges; reaching two
// units leaves a unit of slack for device pixel ratios that round the stroke outwards.
constexpr int kBorderReach = kSelectionBorderWidth;

QRect inner_rect(const QRect& r) { return r.adjusted(kBorderReach, kBorderReach, -kBorderReach, -kBorderReach); }
}  // namespace

QRect selection_rect(QPoint origin, QPoint current) {
    // QRect(origin, current).normalized() loses a row and a column when the drag goes up or left
    // (Qt 6 treats the swapped corners as exclusive), so span the two points directly.
    return QRect(QPoint(std::min(origin.x(), current.x()), std::min(origin.y(), current.y())),
                 QPoint(std::max(origin.x(), current.x()), std::max(origin.y(), current.y())));
}

bool is_large_enough(const QRect& r) { return r.width() > 5 && r.height() > 5; }

QRect source_rect(const QRect& r, double sx, double sy) {
    return QRect(int(r.x() * sx), int(r.y() * sy), int(r.width() * sx), int(r.height() * sy));
}

QString size_label_text(const QRect& r, double sx, double sy) {
    return QStringLiteral("%1 %2 %3").arg(int(r.width() * sx)).arg(QChar(0x00D7)).arg(int(r.height() * sy));
}

QRect label_box_rect(const QRect& r, int text_advance, int line_height) {
    const int w = text_advance + 12;
    const int h = line_height + 6;
    const int x = r.x() + 4;
    int y = r.y() - h - 4;
    if (y < 0)
        y = r.y() + 4;
    return QRect(x, y, w, h);
}

QPoint label_text_origin(const QRect& box) { return QPoint(box.x() + 6, box.y() + box.height() - 5); }

QRegion footprint_region(const SelectionFootprint& f) {
    if (f.rect.isEmpty())
        return {};
    QRegion region(f.rect.adjusted(-kBorderReach, -kBorderReach, kBorderReach, kBorderReach));
    return region.united(f.label);
}

QRegion changed_region(const SelectionFootprint& before, const SelectionFootprint& after) {
    if (before == after)
        return {};
    const QRegion touched = footprint_region(before).united(footprint_region(after));
    if (before.rect.isEmpty() || after.rect.isEmpty())
        return touched;
    // Inside both selections, away from both borders and labels, the picture is the same.
    QRegion same = QRegion(inner_rect(before.rect)).intersected(inner_rect(after.rect));
    same -= before.label;
    same -= after.label;
    return touched.subtracted(same);
}

QRectF cell_under(const QVector<OverlayCells>& overlays, int i, QPointF pos, QSize image, PointerSpan span) {
    const OverlayCells& o = overlays[i];
    // The unit under the position (a fractional position comes from a scaled screen).
    const QPointF unit(std::floor(pos.x()), std::floor(pos.y()));
    const QSizeF units(o.monitor.width() / o.cell.width(), o.monitor.height() / o.cell.height());
    const bool inside =
        unit.x() >= 0 && unit.y() >= 0 && unit.x() < units.width() - 1e-9 && unit.y() < units.height() - 1e-9;
    QPointF at(o.monitor.x() + unit.x() * o.cell.width(), o.monitor.y() + unit.y() * o.cell.height());
    QSizeF size = o.cell;
    bool placed = inside;
    if (!placed && span == PointerSpan::LogicalLayout) {
        const QPointF global = QPointF(o.logical.topLeft()) + unit;
        for (const OverlayCells& other : overlays) {
            if (&other == &o || !QRectF(other.logical).contains(global))
                continue;
            const QPointF local = global - QPointF(other.logical.topLeft());
            size = other.cell;
            at = QPointF(other.monitor.x() + local.x() * size.width(), other.monitor.y() + local.y() * size.height());
            placed = true;
            break;
        }
    }
    if (!placed && !o.monitor.contains(at.toPoint())) {
        for (const OverlayCells& other : overlays) {
            if (&other == &o || !other.monitor.contains(at.toPoint()))
                continue;
            size = other.cell;
            at.setX(other.monitor.x() + std::floor((at.x() - other.monitor.x()) / size.width() + 1e-9) * size.width());
            at.setY(other.monitor.y() +
                    std::floor((at.y() - other.monitor.y()) / size.height() + 1e-9) * size.height());
            break;
        }
    }
    // Nothing beyond the desktop can be selected.
    at.setX(std::clamp(at.x(), 0.0, std::max(0.0, image.width() - size.width())));
    at.setY(std::clamp(at.y(), 0.0, std::max(0.0, image.height() - size.height())));
    return QRectF(at, size);
}

}  // namespace folvane
