#include "editor/toolbar.h"

#include "base/version.h"
#include "canvas/annotation.h"
#include "editor/color_picker_popup.h"
#include "editor/color_swatch.h"
#include "editor/tool_button.h"
#include "platform/system_font.h"
#include "ui/theme.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

namespace folvane {

AnnotationToolbar::AnnotationToolbar(QWidget* parent) : QWidget(parent), current_color_(kDefaultAnnotationColor) {
    setFixedHeight(kToolbarHeight);
    // No selector: every child without a background of its own gets the toolbar's.
    setStyleSheet(toolbar_style());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);

    swatch_ = new ColorSwatch(current_color_, 28, this);
    swatch_->setObjectName(QStringLiteral("color_swatch"));
    connect(swatch_, &ColorSwatch::clicked, this, [this] { show_picker(); });
    layout->addWidget(swatch_);
    layout->addSpacing(8);

    auto* thin_dot = new QLabel(this);
    thin_dot->setFixedSize(6, 6);
    thin_dot->setStyleSheet(QStringLiteral("background:#888;border-radius:3px;"));
    layout->addWidget(thin_dot);
    layout->addSpacing(2);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("width_slider"));
    slider_->setRange(0, 4);
    slider_->setValue(2);
    slider_->setFixedWidth(80);
    slider_->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{background:#555;height:4px;border-radius:2px;}"
        "QSlider::handle:horizontal{background:#ccc;width:14px;height:14px;margin:-5px 0;border-radius:7px;}"
        "QSlider::handle:horizontal:hover{background:#fff;}"));
    // Connected after the initial value, so building emits nothing.
    connect(slider_, &QSlider::valueChanged, this, [this](int index) { on_size(index); });
    layout->addWidget(slider_);
    layout->addSpacing(2);

    auto* thick_dot = new QLabel(this);
    thick_dot->setFixedSize(14, 14);
    thick_dot->setStyleSheet(QStringLiteral("background:#888;border-radius:7px;"));
    layout->addWidget(thick_dot);
    layout->addSpacing(8);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(28);
    separator->setStyleSheet(QStringLiteral("color:#555;"));
    layout->addWidget(separator);
    layout->addSpacing(4);

    for (const ToolRow& row : tool_table()) {
        const Tool tool = row.tool;
        auto* button = new ToolButton(tool, this);
        connect(button, &ToolButton::clicked, this, [this, tool] { on_tool(tool); });
        buttons_.insert(tool, button);
        layout->addWidget(button);
    }

    layout->addStretch(1);

    zoom_label_ = new QLabel(QStringLiteral("100%"), this);
    zoom_label_->setObjectName(QStringLiteral("zoom_label"));
    zoom_label_->setFixedWidth(48);
    zoom_label_->setAlignment(Qt::AlignCenter);
    // #aaa rather than a dimmer grey: small text on the toolbar needs a contrast of 4.5:1.
    zoom_label_->setStyleSheet(
        QStringLiteral("color:#aaa;font-size:11px;font-family:'%1';background:transparent;").arg(system_font()));
    zoom_label_->setToolTip(QStringLiteral("Zoom level (Ctrl+Scroll, Ctrl+0 fit, Ctrl+1 100%)"));
    layout->addWidget(zoom_label_);
    layout->addSpacing(4);

    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save_button"));
    save->setFixedSize(60, 30);
    save->setCursor(Qt::PointingHandCursor);
    save->setStyleSheet(QStringLiteral(
        "QPushButton{background:#444;color:#ccc;border:none;border-radius:4px;font-size:13px;font-weight:bold;}"
        "QPushButton:hover{background:#555;}"));
    connect(save, &QPushButton::clicked, this, &AnnotationToolbar::save_clicked);
    layout->addWidget(save);
    layout->addSpacing(4);

    auto* upload = new QPushButton(QStringLiteral("Upload"), this);
    upload->setObjectName(QStringLiteral("upload_button"));
    upload->setFixedSize(80, 30);
    upload->setCursor(Qt::PointingHandCursor);
    upload->setStyleSheet(upload_button_style());
    connect(upload, &QPushButton::clicked, this, &AnnotationToolbar::upload_clicked);
    layout->addWidget(upload);
    layout->addSpacing(4);

    menu_btn_ = new QPushButton(QStringLiteral("\u2261"), this);
    menu_btn_->setObjectName(QStringLiteral("menu_button"));
    menu_btn_->setFixedSize(30, 30);
    menu_btn_->setCursor(Qt::PointingHandCursor);
    menu_btn_->setStyleSheet(menu_button_style());

    auto* menu = new QMenu(menu_btn_);
    menu->setStyleSheet(toolbar_menu_style());
    connect(menu->addAction(QStringLiteral("Upload Settings...")), &QAction::triggered, this,
            &AnnotationToolbar::settings_clicked);
    connect(menu->addAction(QStringLiteral("Preferences...")), &QAction::triggered, this,
            &AnnotationToolbar::preferences_clicked);
    menu->addSeparator();
    // The text after the tab is only a hint; the shortcut itself belongs to the editor window.
    connect(menu->addAction(QStringLiteral("Copy to Clipboard\tCtrl+C")), &QAction::triggered, this,
            &AnnotationToolbar::copy_clicked);
    connect(menu->addAction(QStringLiteral("Save As...\tCtrl+S")), &QAction::triggered, this,
            &AnnotationToolbar::save_clicked);
    connect(menu->addAction(QStringLiteral("Pin to Screen\tCtrl+P")), &QAction::triggered, this,
            &AnnotationToolbar::pin_clicked);
    connect(menu->addAction(QStringLiteral("Copy Text\tCtrl+T")), &QAction::triggered, this,
            &AnnotationToolbar::copy_text_clicked);
    connect(menu->addAction(QStringLiteral("Redact Secrets\tCtrl+Shift+R")), &QAction::triggered, this,
            &AnnotationToolbar::redact_secrets_clicked);
    menu->addSeparator();
    QAction* version = menu->addAction(QString(QStringLiteral("Folvane v")) + kVersion);
    version->setEnabled(false);
    menu_btn_->setMenu(menu);
    layout->addWidget(menu_btn_);

    set_active_tool(Tool::Arrow);

    picker_ = std::make_unique<ColorPickerPopup>();
    connect(picker_.get(), &ColorPickerPopup::color_selected, this, [this](const QColor& c) { on_color(c); });
}

AnnotationToolbar::~AnnotationToolbar() = default;

void AnnotationToolbar::set_active_tool(Tool tool) {
    current_tool_ = tool;
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it)
        it.value()->set_active(it.key() == tool);
}

void AnnotationToolbar::set_zoom_level(double zoom) {
    zoom_label_->setText(QString::number(static_cast<long long>(zoom * 100)) + QStringLiteral("%"));
}

int AnnotationToolbar::current_width() const { return kWidthPresets[static_cast<size_t>(slider_->value())]; }

void AnnotationToolbar::on_tool(Tool tool) {
    set_active_tool(tool);
    emit tool_selected(tool);
}

void AnnotationToolbar::show_picker() {
    const QPoint corner = swatch_->mapToGlobal(QPoint(0, 0));
    const int hp = picker_->sizeHint().height();
    picker_->move(corner.x(), corner.y() - hp - 4);
    picker_->show();
}

void AnnotationToolbar::on_color(const QColor& color) {
    current_color_ = color;
    swatch_->set_color(color);
    emit color_changed(color);
}

void AnnotationToolbar::on_size(int index) {
    if (index < 0 || index >= int(kWidthPresets.size()))
        return;
    emit width_changed(kWidthPresets[static_cast<size_t>(index)]);
}

}  // namespace folvane
