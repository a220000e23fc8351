/*
 * Turns pairs of image points into boxes, distances, hit-test answers and snapped end points. The
 * box tests put their two corners in order through normalized_box first, so a drag in any
 * direction gives the same answer. Nothing is kept between calls.
 */
#include "canvas/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace folvane {

double round_half_even(double v) {
    const double r = std::round(v);  // ties away from zero
    // A fraction of .5 is exact in binary, so testing for equality finds real ties. Half of a tie
    // is never a tie itself: 2.5 / 2 = 1.25 rounds to 1 and gives 2, 3.5 / 2 = 1.75 rounds to 2
    // and gives 4.
    if (std::abs(v - std::trunc(v)) == 0.5)
        return 2.0 * std::round(v / 2.0);
    return r;
}

QRectF normalized_box(QPointF p1, QPointF p2) {
    const double left = std::min(p1.x(), p2.x());
    const double top = std::min(p1.y(), p2.y());
    return QRectF(left, top, std::abs(p2.x() - p1.x()), std::abs(p2.y() - p1.y()));
}

double point_to_segment_dist(QPointF p, QPointF a, QPointF b) { return std::sqrt(point_to_segment_dist_sq(p, a, b)); }

namespace {
// Inside the rectangle (left, top, right, bottom), edges included.
bool inside(QPointF p, double l, double t, double r, double b) {
    return p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b;
}
}  // namespace

bool point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double t) {
    const QRectF box = normalized_box(p1, p2);
    const double l = box.left(), tp = box.top();
    const double r = l + box.width(), b = tp + box.height();
    if (!inside(p, l - t, tp - t, r + t, b + t))
        return false;
    // A box narrower than 2 * t in either direction has no inner part, so the whole grown box
    // counts as edge: 10 x 30 with t = 6 gives iw = -2.
    const double iw = box.width() - 2 * t, ih = box.height() - 2 * t;
    if (iw > 0 && ih > 0 && inside(p, l + t, tp + t, r - t, b - t))
        return false;
    return true;
}

bool point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2, double t) {
    const QRectF box = normalized_box(p1, p2);
    // Also keeps the divisions by rx and ry below away from zero.
    if (box.width() < 1 || box.height() < 1)
        return false;
    const double rx = box.width() / 2, ry = box.height() / 2;
    const double cx = box.left() + rx, cy = box.top() + ry;
    const double nx = (p.x() - cx) / rx, ny = (p.y() - cy) / ry;
    const double d = std::sqrt(nx * nx + ny * ny);
    // Measured in radii, where the ellipse is d = 1. Radii 100 and 50 with t = 8 give 0.16, raised
    // to 0.3; radii of 5 give 1.6, cut to 1.2, and then even the centre (d = 0) is a hit.
    const double margin = std::min(std::max(t / std::min(rx, ry), 0.3), 1.2);
    return std::abs(d - 1) < margin;
}

QRectF polyline_bounds(const QList<QPointF>& points) {
    if (points.isEmpty())
        return QRectF();
    double minx = points.front().x(), maxx = minx, miny = points.front().y(), maxy = miny;
    for (const QPointF& q : points) {
        minx = std::min(minx, q.x());
        maxx = std::max(maxx, q.x());
        miny = std::min(miny, q.y());
        maxy = std::max(maxy, q.y());
    }
    return QRectF(minx, miny, maxx - minx, maxy - miny);
}

QPointF constrain_line(QPointF s, QPointF e) {
    const double dx = e.x() - s.x(), dy = e.y() - s.y();
    const double a = std::atan2(dy, dx);
    const double len = std::hypot(dx, dy);
    const double step = std::numbers::pi / 4;
    // Only the direction snaps, the length stays: an offset of (10, 3) has a / step = 0.37, so k =
    // 0 and the end lies 10.44 to the right of s.
    const double k = round_half_even(a / step);
    return QPointF(s.x() + len * std::cos(k * step), s.y() + len * std::sin(k * step));
}

QPointF constrain_square(QPointF s, QPointF e) {
    const double dx = e.x() - s.x(), dy = e.y() - s.y();
    const double m = std::max(std::abs(dx), std::abs(dy));
    // The longer side wins and each axis keeps its sign, zero counting as positive: (-30, 10)
    // becomes (-30, 30).
    return QPointF(s.x() + (dx >= 0 ? m : -m), s.y() + (dy >= 0 ? m : -m));
}

QPointF constrain_straight(QPointF s, QPointF e) {
    const double dx = e.x() - s.x(), dy = e.y() - s.y();
    if (std::abs(dx) >= std::abs(dy))
        return QPointF(e.x(), s.y());
    return QPointF(s.x(), e.y());
}

std::pair<QPointF, QPointF> draw_from_center(QPointF s, QPointF e) {
    const QPointF d = e - s;
    // Mirrors e through s: s = (50, 50) and e = (70, 60) give the corners (30, 40) and (70, 60).
    return {s - d, e};
}

}  // namespace folvane
