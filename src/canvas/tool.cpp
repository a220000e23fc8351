#include "canvas/tool.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <array>

namespace folvane {

namespace {

// ---------------------------------------------------------------- icons (margin 3)

constexpr int kMargin = 3;

void draw_icon_text(QPainter& p, int size, const QString& text, int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(point_size);
    font.setBold(bold);
    p.setFont(font);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
}

void arrow_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2));
    p.drawLine(m + 2, m + s - 2, m + s - 2, m + 2);
    p.drawLine(m + s - 2, m + 2, m + s - 7, m + 2);
    p.drawLine(m + s - 2, m + 2, m + s - 2, m + 7);
}

void line_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2.5));
    p.drawLine(m, m + s, m + s, m);
}

void rect_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2));
    p.drawRect(m + 1, m + 2, s - 2, s - 4);
}

void ellipse_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2));
    p.drawEllipse(m + 1, m + 2, s - 2, s - 4);
}

void pen_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2));
    QPainterPath wave(QPointF(m, m + 0.7 * s));
    wave.cubicTo(QPointF(m + 0.3 * s, m), QPointF(m + 0.6 * s, m + s), QPointF(m + s, m + 0.3 * s));
    p.drawPath(wave);
}

void marker_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m + 1, m + s - 1, m + s - 1, m + 1);
}

void text_icon(QPainter& p, int size, const QColor& color) {
    p.setPen(color);
    draw_icon_text(p, size, QStringLiteral("Aa"), 11, false);
}

void bold_text_icon(QPainter& p, int size, const QColor& color) {
    p.setPen(color);
    draw_icon_text(p, size, QStringLiteral("Aa"), 11, true);
}

void blur_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 1.5));
    QColor fill = color;
    fill.setAlpha(50);
    p.setBrush(fill);
    p.drawRoundedRect(m + 1, m + 1, s - 2, s - 2, 3, 3);
    p.setPen(QPen(color, 1));
    for (int i = 0; i < 3; ++i) {
        const int y = m + 5 + 4 * i;
        p.drawLine(m + 4, y, m + s - 4, y);
    }
}

// A box of square blocks, every other one filled: a picture gone coarse.
void pixelate_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    const int cell = s / 4;
    const int x0 = m + (s - 4 * cell) / 2, y0 = m + (s - 4 * cell) / 2;
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            QColor fill = color;
            // A checkerboard of full and faint blocks.
            fill.setAlpha((row + col) % 2 == 0 ? 255 : 90);
            p.setBrush(fill);
            p.drawRect(x0 + col * cell, y0 + row * cell, cell, cell);
        }
    }
}

// A solid bar over two lines of text: a blacked-out line.
void redact_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(m + 1, m + 3, m + s - 1, m + 3);
    p.drawLine(m + 1, m + s - 3, m + s - 6, m + s - 3);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(m, m + s / 2.0 - 3, s, 6), 1, 1);
}

void crop_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 2));
    p.drawLine(m + 4, m, m + 4, m + s - 4);
    p.drawLine(m, m + s - 4, m + s - 4, m + s - 4);
    p.drawLine(m + s - 4, m + 4, m + s - 4, m + s);
    p.drawLine(m + 4, m + 4, m + s, m + 4);
}

void number_icon(QPainter& p, int size, const QColor& color) {
    const int m = kMargin, s = size - 2 * kMargin;
    p.setPen(QPen(color, 1.5));
    p.setBrush(color);
    p.drawEllipse(m + 1, m + 1, s - 2, s - 2);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    draw_icon_text(p, size, QStringLiteral("1"), 9, true);
}

// ---------------------------------------------------------------- the table

constexpr std::array<ToolRow, 13> kTools{{
    {Tool::Arrow, "arrow", "Arrow", "A", ToolKind::Segment, arrow_icon},
    {Tool::Pen, "pen", "Pen", "P", ToolKind::Stroke, pen_icon},
    {Tool::Rect, "rect", "Rectangle", "R", ToolKind::Box, rect_icon},
    {Tool::Line, "line", "Line", "L", ToolKind::Segment, line_icon},
    {Tool::Ellipse, "ellipse", "Ellipse", "E", ToolKind::Box, ellipse_icon},
    {Tool::Marker, "marker", "Highlighter", "M", ToolKind::Stroke, marker_icon},
    {Tool::Text, "text", "Text", "T", ToolKind::Text, text_icon},
    {Tool::TextBold, "textbold", "Bold Text", "Shift+T", ToolKind::Text, bold_text_icon},
    {Tool::Blur, "blur", "Blur", "B", ToolKind::Box, blur_icon},
    {Tool::Pixelate, "pixelate", "Pixelate", "X", ToolKind::Box, pixelate_icon},
    {Tool::Redact, "redact", "Redact", "K", ToolKind::Box, redact_icon},
    {Tool::Crop, "crop", "Crop", "C", ToolKind::Crop, crop_icon},
    {Tool::Number, "number", "Numbering", "N", ToolKind::Badge, number_icon},
}};

// The row of each tool, by the enum's value: the table's order is the toolbar's, not the enum's.
constexpr std::array<const ToolRow*, kTools.size()> rows_by_tool() {
    std::array<const ToolRow*, kTools.size()> rows{};
    for (const ToolRow& row : kTools)
        rows[static_cast<size_t>(row.tool)] = &row;
    return rows;
}
constexpr std::array<const ToolRow*, kTools.size()> kRowsByTool = rows_by_tool();

// Every tool has exactly one row (Number is the enum's last value).
static_assert(static_cast<size_t>(Tool::Number) + 1 == kTools.size(), "kTools needs one row per Tool");
constexpr bool every_tool_has_a_row() {
    for (const ToolRow* row : kRowsByTool)
        if (!row)
            return false;
    return true;
}
static_assert(every_tool_has_a_row(), "a Tool value has no row in kTools");

}  // namespace

std::span<const ToolRow> tool_table() { return kTools; }

const ToolRow& tool_row(Tool tool) { return *kRowsByTool[static_cast<size_t>(tool)]; }

QString tool_id(Tool tool) { return QString::fromLatin1(tool_row(tool).id); }

std::optional<Tool> tool_from_id(QStringView id) {
    for (const ToolRow& row : kTools)
        if (id == QLatin1String(row.id))
            return row.tool;
    return std::nullopt;
}

}  // namespace folvane
