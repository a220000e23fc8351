#include "capture/scroll_stitcher.h"

#include "platform/large_image.h"

#include <QColorSpace>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace folvane {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t mix(uint64_t acc, uint64_t word) { return rotl(acc + word * kPrime2, 31) * kPrime1; }

inline uint64_t load64(const uchar* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int bytes_per_pixel(const QImage& image) { return image.depth() / 8; }

// Leading pixels equal in both rows, at most `limit`; `step` is +1 from the left edge, -1 from
// the right one (then `a` and `b` point at the last pixel).
int equal_run(const uchar* a, const uchar* b, int limit, int bpp, int step) {
    int n = 0;
    if (bpp == 4) {
        for (; n < limit; ++n) {
            uint32_t pa, pb;
            std::memcpy(&pa, a + qsizetype(step) * n * 4, 4);
            std::memcpy(&pb, b + qsizetype(step) * n * 4, 4);
            if (pa != pb)
                break;
        }
        return n;
    }
    while (n < limit && std::memcmp(a + qsizetype(step) * n * bpp, b + qsizetype(step) * n * bpp, size_t(bpp)) == 0)
        ++n;
    return n;
}

QString text(const char* source) { return QCoreApplication::translate("ScrollStitcher", source); }

}  // namespace

// Four independent lanes over 32-byte stripes keep the multiplier busy: a 1920-pixel row of
// 32-bit pixels hashes in well under a microsecond.
uint64_t row_hash(const uchar* bytes, qsizetype count) {
    const uchar* p = bytes;
    const uchar* const end = bytes + count;
    uint64_t a = kPrime1 + kPrime2, b = kPrime2, c = 0, d = 0 - kPrime1;
    for (; end - p >= 32; p += 32) {
        a = mix(a, load64(p));
        b = mix(b, load64(p + 8));
        c = mix(c, load64(p + 16));
        d = mix(d, load64(p + 24));
    }
    uint64_t h = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18) + uint64_t(count);
    for (; end - p >= 8; p += 8)
        h = rotl(h ^ mix(0, load64(p)), 27) * kPrime1 + kPrime3;
    for (; p < end; ++p)
        h = rotl(h ^ (*p * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

ScrollStitcher::ScrollStitcher(QImage first_frame) {
    if (first_frame.isNull())
        return;
    // Rows are compared as bytes, so every pixel must own whole bytes and mean the same colour in
    // every frame (a palette could differ between grabs).
    if (first_frame.colorCount() > 0 || first_frame.depth() < 8 || first_frame.depth() % 8 != 0)
        first_frame =
            first_frame.convertToFormat(first_frame.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    first_ = first_frame;
    last_ = first_frame;
}

void ScrollStitcher::set_expected_step(int rows) { expected_step_ = std::max(rows, 0); }

QImage ScrollStitcher::normalised(const QImage& frame) const {
    if (frame.format() == first_.format())
        return frame;
    return frame.convertToFormat(first_.format());
}

std::vector<uint64_t> ScrollStitcher::content_hashes(const QImage& frame) const {
    const int bpp = bytes_per_pixel(frame);
    const qsizetype start = qsizetype(bands_.left) * bpp;
    const qsizetype count = qsizetype(frame.width() - bands_.left - bands_.right) * bpp;
    std::vector<uint64_t> hashes(static_cast<size_t>(content_rows()));
    for (int i = 0; i < content_rows(); ++i)
        hashes[size_t(i)] = row_hash(frame.constScanLine(bands_.top + i) + start, count);
    return hashes;
}

bool ScrollStitcher::content_equal(const QImage& a, int a_row, const QImage& b, int b_row, int rows) const {
    const int bpp = bytes_per_pixel(a);
    const qsizetype start = qsizetype(bands_.left) * bpp;
    const size_t count = size_t(a.width() - bands_.left - bands_.right) * size_t(bpp);
    for (int i = 0; i < rows; ++i)
        if (std::memcmp(a.constScanLine(a_row + i) + start, b.constScanLine(b_row + i) + start, count) != 0)
            return false;
    return true;
}

// From the first pair of frames that differ: whole rows equal at the top and at the bottom, then,
// over the rows between, whole columns equal on the left and on the right.  Some row differs, so
// the bands never cover a whole frame.
bool ScrollStitcher::find_bands(const QImage& frame) {
    const int w = first_.width(), h = first_.height(), bpp = bytes_per_pixel(first_);
    const size_t row_bytes = size_t(w) * size_t(bpp);
    const auto same_row = [&](int y) {
        return std::memcmp(last_.constScanLine(y), frame.constScanLine(y), row_bytes) == 0;
    };
    Bands b;
    while (b.top < h && same_row(b.top))
        ++b.top;
    if (b.top == h)
        return false;
    while (same_row(h - 1 - b.bottom))
        ++b.bottom;
    b.left = w;
    b.right = w;
    const qsizetype last_pixel = qsizetype(w - 1) * bpp;
    for (int y = b.top; y < h - b.bottom && (b.left > 0 || b.right > 0); ++y) {
        const uchar* old_row = last_.constScanLine(y);
        const uchar* new_row = frame.constScanLine(y);
        b.left = equal_run(old_row, new_row, b.left, bpp, 1);
        b.right = equal_run(old_row + last_pixel, new_row + last_pixel, b.right, bpp, -1);
    }
    bands_ = b;
    return true;
}

// Whether columns x .. x + width - 1 of `frame` show last_'s moved up by `offset` rows, like the
// page: then they are page, not a side bar.
bool ScrollStitcher::side_scrolled(const QImage& frame, int offset, int x, int width) const {
    const int bpp = bytes_per_pixel(frame);
    const qsizetype start = qsizetype(x) * bpp;
    for (int i = 0; i + offset < content_rows(); ++i)
        if (std::memcmp(frame.constScanLine(bands_.top + i) + start,
                        last_.constScanLine(bands_.top + i + offset) + start, size_t(width) * bpp) != 0)
            return false;
    return true;
}

// Per side bar column, the pixel most common in the first frame's content rows.
void ScrollStitcher::find_side_fill() {
    const int bpp = bytes_per_pixel(first_);
    const int w = first_.width();
    side_fill_.assign(first_.constScanLine(first_.height() - bands_.bottom - 1),
                      first_.constScanLine(first_.height() - bands_.bottom - 1) + size_t(w) * bpp);
    if (bpp > 8)
        return;  // wide float pixels: the lowest row as it is
    std::vector<uint64_t> column(static_cast<size_t>(content_rows()));
    const auto fill_column = [&](int x) {
        for (int i = 0; i < content_rows(); ++i) {
            uint64_t v = 0;
            std::memcpy(&v, first_.constScanLine(bands_.top + i) + qsizetype(x) * bpp, size_t(bpp));
            column[size_t(i)] = v;
        }
        std::sort(column.begin(), column.end());
        uint64_t best = column.front();
        size_t best_run = 0;
        for (size_t i = 0; i < column.size();) {
            size_t j = i;
            while (j < column.size() && column[j] == column[i])
                ++j;
            if (j - i > best_run) {
                best_run = j - i;
                best = column[i];
            }
            i = j;
        }
        std::memcpy(side_fill_.data() + qsizetype(x) * bpp, &best, size_t(bpp));
    };
    for (int x = 0; x < bands_.left; ++x)
        fill_column(x);
    for (int x = w - bands_.right; x < w; ++x)
        fill_column(x);
}

// Blocks for `count` more rows; false when memory ran out (the rows so far stay as they are).
bool ScrollStitcher::reserve_rows(int count) {
    if (block_rows_ == 0)
        block_rows_ = std::max(64, int((qsizetype(16) << 20) / std::max<qsizetype>(first_.bytesPerLine(), 1)));
    const qsizetype needed = (qsizetype(stitched_content_) + count + block_rows_ - 1) / block_rows_;
    while (qsizetype(blocks_.size()) < needed) {
        QImage block = allocate_large_image(QSize(first_.width(), block_rows_), first_.format());
        if (block.isNull())
            return false;
        blocks_.push_back(std::move(block));
    }
    return true;
}

// Rows first .. first + count - 1 of `frame` below the content so far (reserved beforehand),
// with the side fill in the left or right side bar's columns where asked.
void ScrollStitcher::append_rows(const QImage& frame, int first, int count, bool fill_left, bool fill_right) {
    const int bpp = bytes_per_pixel(frame);
    const int w = frame.width();
    const size_t row_bytes = size_t(w) * size_t(bpp);
    const qsizetype right = qsizetype(w - bands_.right) * bpp;
    for (int y = first; y < first + count; ++y, ++stitched_content_) {
        uchar* row = blocks_[size_t(stitched_content_ / block_rows_)].scanLine(stitched_content_ % block_rows_);
        std::memcpy(row, frame.constScanLine(y), row_bytes);
        if (fill_left)
            std::memcpy(row, side_fill_.data(), size_t(bands_.left) * bpp);
        if (fill_right)
            std::memcpy(row + right, side_fill_.data() + right, size_t(bands_.right) * bpp);
    }
}

// The offset that explains `frame` exactly against last_ (see the header for the choice among
// several), or 0 with the reason why none does.
int ScrollStitcher::match(const QImage& frame, const std::vector<uint64_t>& hashes, QString* reason) const {
    const int rows = content_rows();
    // Offsets at which every overlapping row hashes alike: frame row i shows last row i + d.
    std::vector<int> exact;
    for (int d = 1; d < rows; ++d)
        if (std::equal(hashes.begin(), hashes.end() - d, last_hashes_.begin() + d))
            exact.push_back(d);

    const int predicted = expected_step_ > 0 ? expected_step_ : last_offset_;
    std::vector<int> distinct_in_prefix;  // distinct row hashes among the frame's first n rows
    *reason = text(
        "The picture changed in a way scrolling does not explain (an animation or an update?): no offset "
        "matches the last frame exactly.");
    int chosen = 0;
    while (!exact.empty() && chosen == 0) {
        int candidate = 0;
        if (std::find(exact.begin(), exact.end(), predicted) != exact.end()) {
            candidate = predicted;
        } else if (exact.size() == 1) {
            candidate = exact.front();
        } else {
            if (distinct_in_prefix.empty()) {
                distinct_in_prefix.assign(size_t(rows) + 1, 0);
                std::unordered_set<uint64_t> seen;
                for (int i = 0; i < rows; ++i) {
                    seen.insert(hashes[size_t(i)]);
                    distinct_in_prefix[size_t(i) + 1] = int(seen.size());
                }
            }
            const auto evidence = [&](int d) { return distinct_in_prefix[size_t(rows - d)]; };
            // The smallest offset has the largest overlap and so at least as many distinct rows
            // as any other; a tie means the rows repeat and the pixels cannot tell the offsets apart.
            const int best = evidence(exact.front());
            if (evidence(exact[1]) == best) {
                *reason = text(
                              "The rows repeat here (a blank or patterned area), so the page "
                              "could have moved by %1 or by %2 rows; stopped rather than guess.")
                              .arg(exact[0])
                              .arg(exact[1]);
                return 0;
            }
            candidate = exact.front();
        }
        // The hashes only point the way; the bytes decide.
        if (content_equal(frame, bands_.top, last_, bands_.top + candidate, rows - candidate))
            chosen = candidate;
        else
            exact.erase(std::find(exact.begin(), exact.end(), candidate));
    }
    return chosen;
}

// A scroll bar's thumb moves while the page scrolls: its columns neither stay put nor move with
// the page, so the first pair of frames has no exact offset over the whole width.  Found from the
// middle half of the columns, the offset shows which columns at the edges do not scroll; up to
// max(24, width / 32) of them on each side join the side bands.  False when that does not explain the
// pair (the bands are then as they were).
bool ScrollStitcher::widen_side_bands(const QImage& frame) {
    const int w = first_.width();
    const int max_bar = std::max(24, w / 32);
    const Bands found = bands_;
    bands_.left = std::max(found.left, w / 4);
    bands_.right = std::max(found.right, w / 4);
    if (bands_.left + bands_.right >= w) {
        bands_ = found;
        return false;
    }
    last_hashes_ = content_hashes(last_);
    QString ignored;
    const int offset = match(frame, content_hashes(frame), &ignored);
    if (offset == 0) {
        bands_ = found;
        return false;
    }
    int left = bands_.left, right = bands_.right;
    while (left > found.left && side_scrolled(frame, offset, left - 1, 1))
        --left;
    while (right > found.right && side_scrolled(frame, offset, w - right, 1))
        --right;
    if (left - found.left > max_bar || right - found.right > max_bar) {
        bands_ = found;
        return false;
    }
    bands_.left = left;
    bands_.right = right;
    return true;
}

// A header that appears at the first scroll, or gains a shadow, is no fixed band: the rows under
// the bands found differ and no offset matches.  Found over the content without its top quarter
// (at most max(16, height / 8) rows), the offset shows which rows at the top do not scroll; they
// join the header band.  False when that does not explain the pair (the bands are then as they
// were).
bool ScrollStitcher::extend_top_band(const QImage& frame) {
    const int h = first_.height();
    const Bands found = bands_;
    const int cut = std::min(std::max(16, h / 8), content_rows() / 4);
    if (cut < 1)
        return false;
    bands_.top = found.top + cut;
    last_hashes_ = content_hashes(last_);
    QString ignored;
    const int offset = match(frame, content_hashes(frame), &ignored);
    if (offset == 0) {
        bands_ = found;
        return false;
    }
    while (bands_.top > found.top && bands_.top - 1 + offset < h - bands_.bottom &&
           content_equal(frame, bands_.top - 1, last_, bands_.top - 1 + offset, 1))
        --bands_.top;
    return true;
}

StitchResult ScrollStitcher::add(const QImage& input) {
    if (first_.isNull())
        return {StitchStep::Mismatch, 0, text("There is no first frame to continue from.")};
    if (input.size() != first_.size())
        return {StitchStep::Mismatch, 0,
                text("The grab changed size from %1 × %2 to %3 × %4 pixels.")
                    .arg(first_.width())
                    .arg(first_.height())
                    .arg(input.width())
                    .arg(input.height())};
    const QImage frame = normalised(input);

    const bool finding_bands = !bands_known_;
    if (finding_bands) {
        if (!find_bands(frame))
            return {StitchStep::NoChange, 0, {}};
        last_hashes_ = content_hashes(last_);
    }
    std::vector<uint64_t> hashes = content_hashes(frame);
    if (!finding_bands && hashes == last_hashes_ && content_equal(last_, bands_.top, frame, bands_.top, content_rows()))
        return {StitchStep::NoChange, 0, {}};

    QString reason;
    int chosen = match(frame, hashes, &reason);
    if (chosen == 0 && finding_bands && widen_side_bands(frame)) {
        last_hashes_ = content_hashes(last_);
        hashes = content_hashes(frame);
        chosen = match(frame, hashes, &reason);
    }
    if (chosen == 0 && finding_bands && extend_top_band(frame)) {
        last_hashes_ = content_hashes(last_);
        hashes = content_hashes(frame);
        chosen = match(frame, hashes, &reason);
    }
    if (chosen == 0)
        return {StitchStep::Mismatch, 0, reason};  // bands found just now are found again next time

    const int rows = content_rows();  // the bands are settled now
    if (!reserve_rows(chosen + (finding_bands ? rows : 0)))
        return {StitchStep::Mismatch, 0, text("There is no memory left for a taller picture.")};
    if (finding_bands) {
        bands_known_ = true;
        find_side_fill();
        append_rows(first_, bands_.top, rows, false, false);
    }
    const bool fill_left = bands_.left > 0 && !side_scrolled(frame, chosen, 0, bands_.left);
    const bool fill_right =
        bands_.right > 0 && !side_scrolled(frame, chosen, first_.width() - bands_.right, bands_.right);
    append_rows(frame, bands_.top + rows - chosen, chosen, fill_left, fill_right);
    last_ = frame;
    last_hashes_ = hashes;
    last_offset_ = chosen;
    return {StitchStep::Appended, chosen, {}};
}

int ScrollStitcher::height() const {
    if (!bands_known_)
        return first_.height();
    return bands_.top + stitched_content_ + bands_.bottom;
}

QImage ScrollStitcher::image() const { return image(height()); }

QImage ScrollStitcher::image(int max_height) const {
    const int total = std::min(std::max(max_height, 0), height());
    if (!bands_known_)
        return total == first_.height() ? first_ : first_.copy(0, 0, first_.width(), total);
    QImage out = allocate_large_image(QSize(first_.width(), total), first_.format());
    if (out.isNull())
        return out;  // no memory for it, or a limit of 0 rows
    out.setColorSpace(first_.colorSpace());
    out.setDevicePixelRatio(first_.devicePixelRatio());
    const size_t row_bytes = size_t(first_.width()) * size_t(bytes_per_pixel(first_));
    int y = 0;
    const auto put = [&](const QImage& source, int from, int count) {
        for (int i = 0; i < count && y < total; ++i)
            std::memcpy(out.scanLine(y++), source.constScanLine(from + i), row_bytes);
    };
    const bool keep_footer = total >= bands_.top + bands_.bottom;
    const int content = keep_footer ? total - bands_.top - bands_.bottom : total;
    put(first_, 0, bands_.top);
    for (int row = 0; row < stitched_content_ && y < content + bands_.top; row += block_rows_)
        put(blocks_[size_t(row / block_rows_)], 0,
            std::min({block_rows_, stitched_content_ - row, content + bands_.top - y}));
    if (keep_footer)
        put(last_, last_.height() - bands_.bottom, bands_.bottom);
    return out;
}

}  // namespace folvane
