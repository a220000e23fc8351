#pragma once
// Pure geometry behind hit testing, selection frames and drawing constraints.
// Everything here works in image coordinates and knows nothing of widgets.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <utility>

namespace folvane {

// Rounds to the nearest integer; a tie goes to the even neighbour (16.5 -> 16, 17.5 -> 18).
double round_half_even(double v);

// The rectangle spanned by two points, with non-negative width and height.
QRectF normalized_box(QPointF p1, QPointF p2);

// Distance from p to the segment a-b (a degenerate segment counts as the point a).
double point_to_segment_dist(QPointF p, QPointF a, QPointF b);

// The square of point_to_segment_dist, for loops that compare against a squared tolerance.
inline double point_to_segment_dist_sq(QPointF p, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    double qx = a.x(), qy = a.y();
    if (len2 >= 0.001) {
        double u = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2;
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        qx += u * dx;
        qy += u * dy;
    }
    const double ex = p.x() - qx, ey = p.y() - qy;
    return ex * ex + ey * ey;
}

// True when p lies within t of the outline of the box p1-p2: inside the box grown by t,
// and not inside the box shrunk by t (when that inner part exists).
bool point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double t);

// True when p lies in the band around the ellipse inscribed in the box p1-p2.  The band's
// half-width is t relative to the smaller radius, kept between 30 % and 120 % of the radius.
bool point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2, double t);

// The bounding rectangle of a polyline; a null rectangle for no points.
QRectF polyline_bounds(const QList<QPointF>& points);

// Drawing constraints: each takes the press point s and the pointer e.
QPointF constrain_line(QPointF s, QPointF e);                        // direction snapped to a multiple of 45 degrees
QPointF constrain_square(QPointF s, QPointF e);                      // box made square (also used for circles)
QPointF constrain_straight(QPointF s, QPointF e);                    // onto the horizontal or vertical through s
std::pair<QPointF, QPointF> draw_from_center(QPointF s, QPointF e);  // box centred on s

}  // namespace folvane
