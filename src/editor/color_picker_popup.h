#pragma once
// The palette popup above the toolbar's colour swatch: ten colours and a "Custom..." button.

#include "ui/theme.h"

#include <QColor>
#include <QFrame>

#include <array>

namespace folvane {

// The palette, in order; the first is the default annotation colour.
inline const std::array<QColor, 10> kColors{
    kDefaultAnnotationColor, QColor(0, 122, 255),  QColor(255, 149, 0), QColor(255, 255, 255), QColor(142, 142, 147),
    QColor(255, 45, 85),     QColor(76, 217, 100), QColor(0, 199, 190), QColor(255, 204, 0),   QColor(99, 99, 102),
};

class ColorPickerPopup : public QFrame {
    Q_OBJECT
public:
    ColorPickerPopup();

signals:
    void color_selected(const QColor& color);

private:
    void pick(const QColor& color);
    void custom();
};

}  // namespace folvane
