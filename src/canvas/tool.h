#pragma once
// The thirteen annotation tools and the one table that describes them.  Everything that differs
// per tool either reads its row here (toolbar buttons, tooltips, shortcuts, icons) or is a
// `switch (tool)` without a default, so that a new tool is a compile error wherever it still
// needs a case.  Adding a tool: a value in `Tool`, a row in the table (tool.cpp), then the cases
// the compiler asks for.

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

class QColor;
class QPainter;

namespace folvane {

enum class Tool { Arrow, Pen, Rect, Line, Ellipse, Marker, Text, TextBold, Blur, Pixelate, Redact, Crop, Number };

// What a tool's annotation is made of, for the code that treats tools alike.
enum class ToolKind {
    Segment,  // arrow, line: two points joined
    Box,      // rect, ellipse, blur, pixelate, redact: the box spanned by two points
    Crop,     // the crop preview: a box, never kept as an annotation
    Stroke,   // pen, marker: every point the pointer passed
    Text,     // text, bold text: a baseline point and a text
    Badge,    // number: one centre point and a number
};

struct ToolRow {
    Tool tool;
    const char* id;        // "arrow": the tool's name in test data and log lines
    const char* label;     // "Arrow": the tooltip, which adds the shortcut
    const char* shortcut;  // "A": the editor window's key sequence for the tool
    ToolKind kind;
    // Draws the tool's toolbar icon into a size x size square (margin 3) in `color`.
    void (*paint_icon)(QPainter& painter, int size, const QColor& color);
};

// The rows in toolbar order (arrow first).
std::span<const ToolRow> tool_table();
const ToolRow& tool_row(Tool tool);

QString tool_id(Tool tool);
// The tool with this id ("arrow", ..., case-sensitive); nothing for any other text.
std::optional<Tool> tool_from_id(QStringView id);

inline ToolKind tool_kind(Tool tool) { return tool_row(tool).kind; }
inline bool is_text_tool(Tool tool) { return tool_kind(tool) == ToolKind::Text; }
inline bool is_stroke_tool(Tool tool) { return tool_kind(tool) == ToolKind::Stroke; }
// Arrow, line, rect, ellipse, blur, pixelate, redact, crop.
inline bool is_two_point_tool(Tool tool) {
    const ToolKind k = tool_kind(tool);
    return k == ToolKind::Segment || k == ToolKind::Box || k == ToolKind::Crop;
}

}  // namespace folvane

Q_DECLARE_METATYPE(folvane::Tool)
