#include "ui/app_icon.h"

#include "base/paths.h"
#include "platform/system_font.h"
#include "ui/theme.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace folvane {
namespace {

std::optional<QIcon>& app_icon_slot() {
    static std::optional<QIcon> icon;
    return icon;
}

}  // namespace

QString find_icon_in(const QString& resource_folder, const QString& program_folder) {
    for (const char* name : {"folvane.icns", "folvane.ico"}) {
        for (const QString& folder : {resource_folder, program_folder}) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return {};
}

QString find_icon() { return find_icon_in(resource_dir(), program_dir()); }

QPixmap paint_fallback_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(kOverlayBorderColor);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    painter.setPen(QColor(255, 255, 255));
    QFont font(system_font(), 16);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("F"));
    painter.end();
    return pixmap;
}

namespace {

// A QIcon made from an existing file is never null, even when the file does not decode
// (truncated, not an image, no image plugin for it), and a theme icon may point at such a
// file: ask for pixels instead.
bool has_pixels(const QIcon& icon) { return !icon.isNull() && !icon.pixmap(QSize(32, 32)).isNull(); }

}  // namespace

QIcon load_app_icon_from(const QString& path) {
    if (!path.isEmpty()) {
        const QIcon icon(path);
        if (has_pixels(icon))
            return icon;
    }
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folvane"));
    if (has_pixels(themed))
        return themed;
    return QIcon(paint_fallback_icon());
}

QIcon load_app_icon() { return load_app_icon_from(find_icon()); }

QIcon get_app_icon() {
    std::optional<QIcon>& icon = app_icon_slot();
    if (!icon)
        icon = load_app_icon();
    return *icon;
}

}  // namespace folvane
