#pragma once
// Stitches the frames of a scrolling capture into one tall image.  Pure image logic: QImage in,
// QImage out, no widgets and no display, so every rule can be tested on generated frames.
//
// The frames are grabs of one screen region taken after each scroll step.  The content scrolls
// down, so between two frames its rows move up by some offset.  Each frame is matched against the
// last accepted one, and the match is exact or refused:
//  - every row of a frame gets one 64-bit hash (computed once per frame); the offsets 1 .. C - 1
//    (C: the rows between the fixed bands) whose overlapping rows all hash alike are candidates;
//  - the chosen candidate's overlap is then compared byte for byte.  One differing pixel in the
//    overlap (outside the fixed bands) and the frame is refused: nothing is added.
//
// Fixed bands: the rows at the top and at the bottom, and then the columns on the left and on the
// right of the rows between them, that are identical in the first two frames that differ (a
// sticky header, a footer, a side bar) are found once from that pair and left out of matching.
// In the stitched image:
//  - the header is the first frame's top rows, once;
//  - the footer is the last accepted frame's bottom rows, once.  (Rows that merely looked fixed in
//    the first pair, e.g. a blank margin, thus still end the image with the content's real end.)
//  - the first frame is kept whole, side bar included.  In the rows added after it, each side
//    bar column holds the pixel most common in that column of the first frame's side bar (its
//    background, its border line) rather than the side bar drawn again and again, even when the
//    bar changed (a highlighted entry that follows the page).  Only where the side columns
//    scrolled with the page (a blank margin that the content then entered) do they keep the
//    frame's own pixels; each side is judged on its own, per frame.
//
// A scroll bar in the region: its thumb moves, so its columns neither stay put nor scroll.  When
// the first pair of differing frames has no exact offset, the offset is looked for over the middle
// half of the columns, and the columns at each edge that do not scroll with the page at that
// offset (at most max(24, width / 32) per side) are left out as a side bar; the rest must still
// match exactly.
//
// A header that appears at the first scroll, or gains a shadow: the same way, the offset is looked
// for without the top quarter of the content (at most max(16, height / 8) rows), and the rows at
// the top that do not scroll with the page at that offset join the header band.  The header kept
// is still the first frame's top rows, so such a bar is not in the stitched image at all.
//
// Choosing among several exact offsets (blank areas and repeated rows fit at several):
//  1. the expected step: set_expected_step(), or else the offset of the last step that added rows;
//  2. else the offset whose overlap holds the most distinct rows, when exactly one has the most;
//  3. else the frame is refused (Mismatch): the offsets cannot be told apart, e.g. in a uniform
//     area, and a guess would silently give the page a wrong length.
//
// What the pixels cannot tell: an area that is blank (or repeats with the step) over the whole
// region gives two equal frames, which read as the end of the content (NoChange); a bar that
// appears at the bottom only after the first step, or a header that changes again later, makes
// that step a Mismatch.
//
// The stitcher keeps the first and the last accepted frame, sharing their pixels: pass images
// that own them (a copy of the grab, not an image over a backend's reused memory).
//
// Not thread-safe; a stitcher may be used on any one thread.  Memory: the content rows are kept
// once, in blocks of some 16 MB filled in turn, so the image grows without copying what it
// already holds; image() builds the whole picture when asked.  Both use huge pages where the
// kernel offers them (fresh 4 KiB pages cost ~22 us each on small virtual machines).

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace folvane {

enum class StitchStep {
    Appended,  // the frame moved by `offset` rows and its new rows were added
    NoChange,  // the frame equals the last one (outside the fixed bands): the end of the content
    Mismatch,  // no offset explains the frame exactly, or several do: nothing was added
};

struct StitchResult {
    StitchStep step = StitchStep::Mismatch;
    int offset = 0;  // rows the content moved up (Appended), else 0
    QString reason;  // a sentence for the user on Mismatch, else empty
};

class ScrollStitcher {
public:
    // Every later frame must have this size; a frame in another format is converted to this
    // one's.  Palette and sub-byte formats are converted to 32-bit RGB first.  A null frame gives
    // a stitcher whose image() is null and that refuses every frame.
    explicit ScrollStitcher(QImage first_frame);

    // Matches `frame` against the last accepted frame.  After a Mismatch the stitcher is
    // unchanged: a later frame is still matched against the last accepted one.
    StitchResult add(const QImage& frame);

    // The scroll step the caller expects, in rows (the rows one wheel step moved last time);
    // preferred among several exact offsets.  0 (the default) falls back to the last step's offset.
    void set_expected_step(int rows);

    // The stitched picture so far: the header once at the top, the content, the footer once at
    // the bottom.  The first frame alone until a frame has moved.  Builds the image each call.
    QImage image() const;
    // The same at most `max_height` rows tall (a height limit): the content is cut short above
    // the footer, so the header and the footer stay; a limit below the two of them together
    // keeps the top rows only.  Built once, without a full-height copy.
    QImage image(int max_height) const;
    // image().height() without building it.
    int height() const;

private:
    struct Bands {
        int top = 0, bottom = 0, left = 0, right = 0;
    };

    QImage normalised(const QImage& frame) const;
    std::vector<uint64_t> content_hashes(const QImage& frame) const;
    bool find_bands(const QImage& frame);
    bool content_equal(const QImage& a, int a_row, const QImage& b, int b_row, int rows) const;
    bool side_scrolled(const QImage& frame, int offset, int x, int width) const;
    int match(const QImage& frame, const std::vector<uint64_t>& hashes, QString* reason) const;
    bool widen_side_bands(const QImage& frame);
    bool extend_top_band(const QImage& frame);
    void find_side_fill();
    bool reserve_rows(int count);
    void append_rows(const QImage& frame, int first, int count, bool fill_left, bool fill_right);
    int content_rows() const { return first_.height() - bands_.top - bands_.bottom; }

    QImage first_;                       // the first frame (header, side bar)
    QImage last_;                        // the last accepted frame (footer, matching)
    std::vector<uchar> side_fill_;       // a row whose side bar columns are the fill
    std::vector<uint64_t> last_hashes_;  // last_'s content rows, once the bands are known
    std::vector<QImage> blocks_;         // the content rows, top to bottom, full width
    int block_rows_ = 0;                 // rows per block
    int stitched_content_ = 0;           // rows used in blocks_
    Bands bands_;
    bool bands_known_ = false;
    int expected_step_ = 0;
    int last_offset_ = 0;
};

// The hash of one row's bytes (64 bits, not cryptographic).  Equal bytes give equal hashes.
uint64_t row_hash(const uchar* bytes, qsizetype count);

}  // namespace folvane
