#pragma once
// The user's preferences as typed values: a view of the settings record with every default in
// one place.  The record (settings.h) stays what is stored; read_preferences() takes the eight
// keys out of it, tolerating hand-edited values, and write_preferences() puts them back in.

#include "settings/settings.h"

#include <QString>

namespace folvane {

// The format a Save proposes: "png" or "jpg" in the record.
enum class ImageFormat { Png, Jpg };

struct Preferences {
    // Where Save proposes to write ("save_dir"); empty: the bare file name.  Defaults to the
    // home folder's "Desktop".
    QString save_dir = default_save_dir();
    ImageFormat image_format = ImageFormat::Png;  // "image_format"; anything but "jpg" is PNG
    int jpeg_quality = 92;                        // "jpeg_quality", as stored (the dialog shows 50..100)
    bool auto_copy_url = true;                    // "auto_copy_url": an upload's link goes to the clipboard
    bool show_notifications = true;               // "show_notifications": toasts for uploads that work
    bool auto_copy_screenshot = true;             // "auto_copy_screenshot": a capture goes to the clipboard
    // "scroll_max_height": where a scrolling capture stops, in pixels; read clamped into
    // kScrollMaxHeightMin..kScrollMaxHeightMax.
    int scroll_max_height = 20000;

    static constexpr int kScrollMaxHeightMin = 1000;
    static constexpr int kScrollMaxHeightMax = 200000;
    // "editable_png": Save writes the annotations and the base picture into a PNG file as well,
    // so that Folvane reopens it with the annotations editable.  Never for JPEG files, the
    // clipboard or uploads.
    bool editable_png = true;

    static QString default_save_dir();
};

// The record's values, each one's default where its key is missing or of another type; on/off
// values read as setting_flag() does (only JSON true is on).
Preferences read_preferences(const Settings& settings);

// Writes the eight keys into `settings` in this order ("save_dir", "image_format", "jpeg_quality",
// "auto_copy_url", "show_notifications", "auto_copy_screenshot", "scroll_max_height",
// "editable_png"): keys present keep their place,
// missing ones are appended.  Every other key stays as it is.
void write_preferences(Settings& settings, const Preferences& preferences);

// "png" or "jpg", the record's word for a format.
const char* image_format_word(ImageFormat format);

}  // namespace folvane
