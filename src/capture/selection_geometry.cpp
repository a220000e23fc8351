#include "capture/selection_geometry.h"

#include <QChar>

#include <algorithm>

namespace folvane {

namespace {
// The 2-unit border pen covers one unit on either side of the selection's edges; reaching two
// units leaves a unit of slack for device pixel ratios that round the stroke outwards.
constexpr int BORDER_REACH = SELECTION_BORDER_WIDTH;

QRect inner_rect(const QRect& r) { return r.adjusted(BORDER_REACH, BORDER_REACH, -BORDER_REACH, -BORDER_REACH); }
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
    QRegion region(f.rect.adjusted(-BORDER_REACH, -BORDER_REACH, BORDER_REACH, BORDER_REACH));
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

}  // namespace folvane
