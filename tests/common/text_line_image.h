#pragma once
// A line of black DejaVu Sans text centred on white, for the tests that read text back out of a
// picture (text recognition, the editor's Copy Text).

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace folvane {

inline const QString kTextLine = QStringLiteral("Pinned screenshots stay on top");

inline QImage text_line_image(const QString& text = kTextLine) {
    QImage image(520, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

}  // namespace folvane
