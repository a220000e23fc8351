#pragma once
// One element drawn over the screenshot and the canvas constants.
// All geometry is in image coordinates (screenshot pixels, doubles).

#include "canvas/tool.h"
#include "ui/theme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

namespace folvane {

inline constexpr int kOutline = 3;
inline constexpr std::array<int, 5> kWidthPresets{2, 4, 6, 9, 14};
inline constexpr double kHandleRadius = 5;
inline constexpr double kHandleHitRadius = 8;
inline constexpr double kDragThreshold = 3;
inline constexpr double kZoomMin = 0.1;
inline constexpr double kZoomMax = 5.0;
inline constexpr double kZoomStep = 1.15;
inline const QColor kDefaultColor = kDefaultAnnotationColor;

// TEXT_SIZES: 2 -> 16, 4 -> 22, 6 -> 30, 9 -> 40, 14 -> 56; any other width -> 24.
int text_size_for_width(int width);

// The display size of a width's text at a zoom: max(8, text size x zoom rounded, ties to even).
int text_display_size(int width, double zoom);

// The font of annotation text: "Arial" at `pixel_size`, bold or normal weight.  Annotation
// text is sized in pixels, never points, so that it has the same size on every platform: a
// point is a pixel at macOS's 72 dpi but 1.33 pixels at the 96 dpi of Linux and Windows desktops.
QFont text_font(int pixel_size, bool bold);

// A text split at every line feed, empty lines included (an empty text gives one empty line).
QStringList text_lines(const QString& text);

// A plain value: copying an Annotation is the deep copy (own colour, own points).
struct Annotation {
    Tool tool = Tool::Arrow;
    QColor color;
    int width = 0;
    QList<QPointF> points;
    QString text;
    int font_size = 24;  // pixels
    int number = 0;
    bool filled = false;

    Annotation() = default;
    Annotation(Tool tool, QColor color, int width, QList<QPointF> points = {}, QString text = {}, int font_size = 24,
               int number = 0, bool filled = false)
        : tool(tool),
          color(color),
          width(width),
          points(std::move(points)),
          text(std::move(text)),
          font_size(font_size),
          number(number),
          filled(filled) {}

    bool operator==(const Annotation&) const = default;
};

// max(14, 3 * width): the radius of a number badge in image pixels.
double badge_radius(const Annotation& a);

// The font of a text annotation (bold for Tool::TextBold) at its font_size.
QFont annotation_font(const Annotation& a);

}  // namespace folvane
