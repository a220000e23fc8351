#include "editor/color_picker_popup.h"

#include "editor/color_swatch.h"
#include "ui/theme.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvane {

ColorPickerPopup::ColorPickerPopup() : QFrame(nullptr, Qt::Popup) {
    setStyleSheet(color_popup_style());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* grid = new QGridLayout();
    grid->setSpacing(5);
    for (int i = 0; i < int(COLORS.size()); ++i) {
        auto* swatch = new ColorSwatch(COLORS[i], 34, this);
        const QColor c = COLORS[i];
        connect(swatch, &ColorSwatch::clicked, this, [this, c] { _pick(c); });
        grid->addWidget(swatch, i / 5, i % 5);
    }
    layout->addLayout(grid);

    auto* custom = new QPushButton(QStringLiteral("Custom..."), this);
    custom->setObjectName(QStringLiteral("custom"));
    custom->setStyleSheet(QStringLiteral(
        "QPushButton{background:#555;color:#ccc;border:none;border-radius:4px;padding:5px 10px;font-size:11px;}"
        "QPushButton:hover{background:#666;}"));
    connect(custom, &QPushButton::clicked, this, [this] { _custom(); });
    layout->addWidget(custom);
}

void ColorPickerPopup::_pick(const QColor& color) {
    emit color_selected(color);
    hide();
}

void ColorPickerPopup::_custom() {
    const QColor color = QColorDialog::getColor(Qt::white, this);
    if (!color.isValid())
        return;  // cancelled: nothing changes
    emit color_selected(color);
    hide();
}

}  // namespace folvane
