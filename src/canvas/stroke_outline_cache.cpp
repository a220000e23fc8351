#include "canvas/stroke_outline_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace folvane {

namespace {

std::size_t key_of(const Annotation& a) {
    std::size_t h = qHashBits(a.points.constData(), std::size_t(a.points.size()) * sizeof(QPointF));
    return qHashMulti(h, int(a.tool), a.width, a.color.rgba());
}

// Everything stroke_outline() reads; point lists shared copy-on-write compare by their storage.
bool same_stroke(const Annotation& a, const Annotation& b) {
    return a.tool == b.tool && a.width == b.width && a.color == b.color && a.points == b.points;
}

qsizetype cost_of(const StrokeOutline& outline) {
    qsizetype n = 0;
    for (const StrokeOutline::Pass& pass : outline.passes)
        n += pass.shape.elementCount();
    return n;
}

}  // namespace

const StrokeOutline& StrokeOutlineCache::get(const Annotation& a) {
    static const StrokeOutline kNone;
    if (!is_stroke_tool(a.tool) || a.points.size() < 2)
        return kNone;
    const std::size_t key = key_of(a);
    for (auto it = entries_.find(key); it != entries_.end() && it.key() == key; ++it) {
        if (same_stroke(it->stroke, a)) {
            it->used = ++clock_;
            return it->outline;
        }
    }
    Entry entry{a, stroke_outline(a), 0, ++clock_};
    entry.cost = cost_of(entry.outline);
    elements_ += entry.cost;
    if (elements_ > kMaxElements)
        trim();
    return entries_.insert(key, std::move(entry))->outline;
}

void StrokeOutlineCache::trim() {
    // Down to half the budget, so that trimming is rare.  Every get() stamps its entry with a
    // new time, so the times are distinct.
    std::vector<std::pair<std::uint64_t, qsizetype>> by_age;
    by_age.reserve(std::size_t(entries_.size()));
    for (const Entry& e : std::as_const(entries_))
        by_age.emplace_back(e.used, e.cost);
    std::sort(by_age.begin(), by_age.end());
    qsizetype kept = elements_;
    std::uint64_t keep_from = 0;
    for (const auto& [used, cost] : by_age) {
        if (kept <= kMaxElements / 2)
            break;
        kept -= cost;
        keep_from = used + 1;
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->used < keep_from) {
            elements_ -= it->cost;
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace folvane
