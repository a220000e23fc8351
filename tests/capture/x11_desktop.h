#pragma once
// Test helpers that drive the X server of $DISPLAY from outside the code under test: they put
// known pictures on the root window, resize it, and read it back with ImageMagick's import.

#include <QImage>
#include <QString>

namespace folvane::test {

// A picture of `size` whose every pixel differs from its neighbours' and from `variant`'s other
// values: test_pattern_pixel(x, y) with its bits flipped by `variant`.
QImage pattern_picture(QSize size, quint32 variant = 0);

// What monitors A and B of `run-test --monitors` show of a root holding `picture`: the part below
// monitor A, which is shorter than B, is black.
QImage seen_on_monitors_a_b(QImage picture);

// Makes `picture` the root window's background (tiled from the top-left), and waits until the
// server has painted it.  Empty on success, else why not.
QString show_on_root(const QImage& picture);

// Resizes Xvfb's root window with xrandr, its output off (any smaller size) or on (the size Xvfb
// started with).  Empty on success, else why not.
QString resize_root(QSize size, bool output_on);

// The root window as `import -window root` sees it (another client, another code path: the
// plain X GetImage request), converted to Format_RGB32.  Null on failure.
QImage import_root();

// Empty when `a` and `b` have the same size and RGB values, else where they first differ.
QString compare_rgb(const QImage& a, const QImage& b);

}  // namespace folvane::test
