#include "editor/color_picker_popup.h"

#include "editor/color_swatch.h"
#include "ui/theme.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvane {

ColorPickerPopup::ColorPickerPopup() : QFrame(nullptr, Qt::Popup) {
    setObjectName(QLatin1String(kColorPopupName));
    setStyleSheet(color_popup_style());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* grid = new QGridLayout();
    grid->setSpacing(5);
    for (int i = 0; i < int(kColors.size()); ++i) {
        auto* swatch = new ColorSwatch(kColors[i], 34, this);
        const QColor c = kColors[i];
        connect(swatch, &ColorSwatch::clicked, this, [this, c] { pick(c); });
        grid->addWidget(swatch, i / 5, i % 5);
    }
    layout->addLayout(grid);

    auto* custom_button = new QPushButton(QStringLiteral("Custom..."), this);
    custom_button->setObjectName(QStringLiteral("custom"));
    custom_button->setStyleSheet(QStringLiteral(
        "QPushButton{background:#555;color:#ccc;border:none;border-radius:4px;padding:5px 10px;font-size:11px;}"
        "QPushButton:hover{background:#666;}"));
    connect(custom_button, &QPushButton::clicked, this, [this] { custom(); });
    layout->addWidget(custom_button);
}

void ColorPickerPopup::pick(const QColor& color) {
    emit color_selected(color);
    hide();
}

void ColorPickerPopup::custom() {
    const QColor color = QColorDialog::getColor(Qt::white, this);
    if (!color.isValid())
        return;  // cancelled: nothing changes
    emit color_selected(color);
    hide();
}

}  // namespace folvane
