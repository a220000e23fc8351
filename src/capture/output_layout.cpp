#include "capture/output_layout.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace folvane {

namespace {

// One output along one axis: where it lies logically along the axis, where it lies across it,
// and how many pixels it has along it.
struct Extent {
    int start = 0;
    int end = 0;  // exclusive
    int across_start = 0;
    int across_end = 0;
    int pixels = 0;
};

// Every output's first pixel along the axis.  With `same_rows_only` an output is pushed only by
// the outputs before it that share some of its logical rows; otherwise by every output before it.
QVector<int> place_axis(const QVector<Extent>& extents, bool same_rows_only) {
    const int count = int(extents.size());
    QVector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return std::pair(extents[a].start, extents[a].end) < std::pair(extents[b].start, extents[b].end);
    });
    int origin = INT_MAX;
    for (const Extent& e : extents)
        origin = std::min(origin, e.start);

    QVector<int> first(count, 0);
    QVector<bool> placed(count, false);
    for (int i : order) {
        const Extent& e = extents[i];
        long long touching = LLONG_MIN, any = LLONG_MIN;
        for (int j : order) {
            const Extent& before = extents[j];
            if (!placed[j] || before.end > e.start)
                continue;
            if (same_rows_only && (before.across_end <= e.across_start || e.across_end <= before.across_start))
                continue;
            const long long end = (long long)first[j] + before.pixels;
            any = std::max(any, end + (e.start - before.end));
            if (before.end == e.start)
                touching = std::max(touching, end);
        }
        // Among neighbours in the same rows the ones it touches decide: a smaller output a gap
        // away (above a larger one's side) must not open a gap beside the larger one.
        const long long best = same_rows_only && touching != LLONG_MIN ? touching : any;
        first[i] = best == LLONG_MIN ? e.start - origin : int(best);
        placed[i] = true;
    }
    return first;
}

QVector<QRect> place(const QVector<OutputGeometry>& outputs, bool same_rows_only) {
    QVector<Extent> horizontal, vertical;
    for (const OutputGeometry& o : outputs) {
        const QRect& l = o.logical;
        horizontal.push_back({l.left(), l.left() + l.width(), l.top(), l.top() + l.height(), o.pixels.width()});
        vertical.push_back({l.top(), l.top() + l.height(), l.left(), l.left() + l.width(), o.pixels.height()});
    }
    const QVector<int> x = place_axis(horizontal, same_rows_only);
    const QVector<int> y = place_axis(vertical, same_rows_only);
    QVector<QRect> rects;
    for (int i = 0; i < outputs.size(); ++i)
        rects.push_back(QRect(QPoint(x[i], y[i]), outputs[i].pixels));
    return rects;
}

// Whether two outputs that do not overlap logically overlap in `rects`.
bool apart_outputs_overlap(const QVector<OutputGeometry>& outputs, const QVector<QRect>& rects) {
    for (int i = 0; i < outputs.size(); ++i) {
        for (int j = i + 1; j < outputs.size(); ++j) {
            if (!outputs[i].logical.intersects(outputs[j].logical) && rects[i].intersects(rects[j]))
                return true;
        }
    }
    return false;
}

}  // namespace

QVector<QRect> place_outputs_in_pixels(const QVector<OutputGeometry>& outputs) {
    QVector<QRect> rects = place(outputs, true);
    if (apart_outputs_overlap(outputs, rects))
        rects = place(outputs, false);
    return rects;
}

}  // namespace folvane
