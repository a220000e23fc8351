// Renders the scalable application icon into the PNG sizes of the hicolor icon theme:
//
//     make_icons ICON.svg OUTPUT_FOLDER SIZE...
//
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/<name>.png for each size, <name> being the SVG's file
// name without ".svg".  Run at build time.  It draws into plain images without a QGuiApplication,
// so it needs no platform plugin and no display; that holds for shapes, which is all the icon
// has (SVG text would need the font database, and so an application object).
// Exit status 0, or 1 with the reason on standard error.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "make_icons: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() < 3)
        return fail(QStringLiteral("usage: make_icons ICON.svg OUTPUT_FOLDER SIZE..."));

    const QString svg_path = args[0];
    QSvgRenderer renderer(svg_path);
    if (!renderer.isValid())
        return fail(QStringLiteral("%1 is not an SVG image Qt can draw").arg(svg_path));
    const QRectF view_box = renderer.viewBoxF();
    if (view_box.width() != view_box.height())
        return fail(QStringLiteral("%1 is not square (view box %2 x %3)")
                        .arg(svg_path)
                        .arg(view_box.width())
                        .arg(view_box.height()));

    const QString name = QFileInfo(svg_path).completeBaseName();
    const QString output_folder = args[1];
    for (const QString& size_text : args.mid(2)) {
        bool ok = false;
        const int size = size_text.toInt(&ok);
        if (!ok || size < 1 || size > 4096)
            return fail(QStringLiteral("not an icon size: %1").arg(size_text));

        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();

        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(output_folder).arg(size);
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create the folder %1").arg(folder));
        const QString png = QStringLiteral("%1/%2.png").arg(folder, name);
        if (!image.save(png, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(png));
    }
    return 0;
}
