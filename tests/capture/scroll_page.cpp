// A long page for the scrolling capture's tests: a document whose every pixel row is known and
// unique (coloured bands with their first row's number, and a strip at the left whose colour
// spells the row number), shown in a window of a chosen height and scrolled by a chosen number
// of rows per wheel notch, optionally under a sticky header and over a sticky footer.
//
//   scroll_page [--rows N] [--width W] [--view H] [--step N] [--header N] [--footer N]
//               [--change-after N] [--pos X,Y] [--render FILE]
//
// --render writes the whole document as a stitched capture of it must be (header, every row,
// footer) and exits.  Otherwise the window opens and the program prints, flushed:
//   "view X Y W H"   the window's client area on the screen, once shown
//   "scrolled N TOP" after each wheel notch: notches so far, the first document row shown
// With --change-after N the document's colours change with the Nth notch, as a page whose content
// moves under the reader.  Each notch repaints at once, before the next event is read.

#include <QApplication>
#include <QCommandLineParser>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBand = 37;  // rows per coloured band; not a divisor of the usual steps
constexpr int kStrip = 16;

// The document: row y's strip pixel x holds (y & 255, y >> 8, x * 16), so no two rows are equal.
QImage render_document(int width, int rows, int hue_shift) {
    QImage doc(width, rows, QImage::Format_RGB32);
    for (int y = 0; y < rows; ++y) {
        const int band = y / kBand;
        const QColor colour = QColor::fromHsv((band * 47 + hue_shift) % 360, 90, 235);
        auto* line = reinterpret_cast<QRgb*>(doc.scanLine(y));
        std::fill(line + kStrip, line + width, colour.rgb());
        for (int x = 0; x < kStrip; ++x)
            line[x] = qRgb(y & 255, (y >> 8) & 255, x * 16);
    }
    QPainter p(&doc);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(kBand - 12);
    p.setFont(font);
    for (int band = 0; band * kBand < rows; ++band)
        p.drawText(QRect(kStrip + 8, band * kBand, width - kStrip - 8, kBand), Qt::AlignVCenter,
                   QStringLiteral("Row %1").arg(band * kBand));
    return doc;
}

// A fixed band: dark, with its name, and the strip spelling `code` so it matches no document row.
QImage render_fixed(int width, int height, const QString& name, int code) {
    if (height <= 0)
        return {};
    QImage band(width, height, QImage::Format_RGB32);
    band.fill(QColor(40, 44, 52));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(band.scanLine(y));
        for (int x = 0; x < kStrip; ++x)
            line[x] = qRgb(y, code, 255 - x);
    }
    QPainter p(&band);
    p.setPen(Qt::white);
    p.drawText(band.rect().adjusted(kStrip + 8, 0, 0, 0), Qt::AlignVCenter, name);
    return band;
}

struct Options {
    int width = 500;
    int rows = 2000;
    int view = 300;  // document rows shown
    int step = 60;
    int header = 0;
    int footer = 0;
    int change_after = 0;
    QPoint pos{40, 40};
};

class Page : public QWidget {
public:
    explicit Page(const Options& o)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          o_(o),
          doc_(render_document(o.width, o.rows, 0)),
          header_(render_fixed(o.width, o.header, QStringLiteral("Sticky header"), 1)),
          footer_(render_fixed(o.width, o.footer, QStringLiteral("Sticky footer"), 2)) {
        setFixedSize(o.width, o.header + o.view + o.footer);
        setAttribute(Qt::WA_OpaquePaintEvent);
        move(o.pos);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, header_);
        p.drawImage(QPoint(0, o_.header), doc_, QRect(0, top_, o_.width, o_.view));
        p.drawImage(0, o_.header + o_.view, footer_);
    }
    void showEvent(QShowEvent*) override {
        // Once the window manager has placed it.
        QTimer::singleShot(300, this, [this] {
            const QPoint at = mapToGlobal(QPoint(0, 0));
            std::printf("view %d %d %d %d\n", at.x(), at.y(), width(), height());
            std::fflush(stdout);
        });
    }
    void wheelEvent(QWheelEvent* event) override {
        const int notches = -event->angleDelta().y() / 120;
        if (notches == 0)
            return;
        for (int i = 0; i < std::abs(notches); ++i) {
            ++steps_;
            top_ = std::clamp(top_ + (notches > 0 ? o_.step : -o_.step), 0, o_.rows - o_.view);
            if (steps_ == o_.change_after)
                doc_ = render_document(o_.width, o_.rows, 180);
        }
        repaint();
        std::printf("scrolled %d %d\n", steps_, top_);
        std::fflush(stdout);
    }

private:
    Options o_;
    QImage doc_;
    QImage header_;
    QImage footer_;
    int top_ = 0;
    int steps_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rows(QStringLiteral("rows"), {}, QStringLiteral("N"));
    const QCommandLineOption width(QStringLiteral("width"), {}, QStringLiteral("W"));
    const QCommandLineOption view(QStringLiteral("view"), {}, QStringLiteral("H"));
    const QCommandLineOption step(QStringLiteral("step"), {}, QStringLiteral("N"));
    const QCommandLineOption header(QStringLiteral("header"), {}, QStringLiteral("N"));
    const QCommandLineOption footer(QStringLiteral("footer"), {}, QStringLiteral("N"));
    const QCommandLineOption change_after(QStringLiteral("change-after"), {}, QStringLiteral("N"));
    const QCommandLineOption pos(QStringLiteral("pos"), {}, QStringLiteral("X,Y"));
    const QCommandLineOption render(QStringLiteral("render"), {}, QStringLiteral("FILE"));
    parser.addOptions({rows, width, view, step, header, footer, change_after, pos, render});
    parser.process(app);

    Options o;
    auto number = [&](const QCommandLineOption& option, int& value) {
        if (parser.isSet(option))
            value = parser.value(option).toInt();
    };
    number(rows, o.rows);
    number(width, o.width);
    number(view, o.view);
    number(step, o.step);
    number(header, o.header);
    number(footer, o.footer);
    number(change_after, o.change_after);
    if (parser.isSet(pos)) {
        const QStringList xy = parser.value(pos).split(QLatin1Char(','));
        if (xy.size() == 2)
            o.pos = QPoint(xy[0].toInt(), xy[1].toInt());
    }
    o.view = std::min(o.view, o.rows);

    if (parser.isSet(render)) {
        QImage whole(o.width, o.header + o.rows + o.footer, QImage::Format_RGB32);
        QPainter p(&whole);
        p.drawImage(0, 0, render_fixed(o.width, o.header, QStringLiteral("Sticky header"), 1));
        p.drawImage(0, o.header, render_document(o.width, o.rows, 0));
        p.drawImage(0, o.header + o.rows, render_fixed(o.width, o.footer, QStringLiteral("Sticky footer"), 2));
        p.end();
        return whole.save(parser.value(render)) ? 0 : 1;
    }
    Page page(o);
    page.show();
    return app.exec();
}
