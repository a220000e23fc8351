#include "settings/preferences.h"

#include <QDir>

#include <algorithm>

namespace folvane {

QString Preferences::default_save_dir() { return QDir(QDir::homePath()).filePath(QStringLiteral("Desktop")); }

const char* image_format_word(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Jpg:
        return "jpg";
    }
    return "png";
}

Preferences read_preferences(const Settings& settings) {
    const Preferences defaults;
    Preferences p;
    p.save_dir = get_string(settings, "save_dir", defaults.save_dir);
    p.image_format = get_string(settings, "image_format") == QLatin1String("jpg") ? ImageFormat::Jpg : ImageFormat::Png;
    p.jpeg_quality = get_int(settings, "jpeg_quality", defaults.jpeg_quality);
    p.auto_copy_url = setting_flag(settings, "auto_copy_url", defaults.auto_copy_url);
    p.show_notifications = setting_flag(settings, "show_notifications", defaults.show_notifications);
    p.auto_copy_screenshot = setting_flag(settings, "auto_copy_screenshot", defaults.auto_copy_screenshot);
    p.scroll_max_height = std::clamp(get_int(settings, "scroll_max_height", defaults.scroll_max_height),
                                     Preferences::kScrollMaxHeightMin, Preferences::kScrollMaxHeightMax);
    p.editable_png = setting_flag(settings, "editable_png", defaults.editable_png);
    return p;
}

void write_preferences(Settings& settings, const Preferences& p) {
    settings["save_dir"] = p.save_dir.toStdString();
    settings["image_format"] = image_format_word(p.image_format);
    settings["jpeg_quality"] = p.jpeg_quality;
    settings["auto_copy_url"] = p.auto_copy_url;
    settings["show_notifications"] = p.show_notifications;
    settings["auto_copy_screenshot"] = p.auto_copy_screenshot;
    settings["scroll_max_height"] = p.scroll_max_height;
    settings["editable_png"] = p.editable_png;
}

}  // namespace folvane
