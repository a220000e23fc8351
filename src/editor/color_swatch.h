#pragma once
// A clickable square of one colour: the toolbar's current-colour button and the palette entries.

#include <QColor>
#include <QWidget>

namespace folvane {

class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatch(const QColor& initial, int size = 24, QWidget* parent = nullptr);

    void set_color(const QColor& color);

    QColor color;  // the colour shown (a copy)

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace folvane
