#pragma once
// Where and how the editor's Save command writes the image: the proposed file name, the
// format chosen by the file name, and the JPEG quality.  Plain functions of the settings.

#include "settings/settings.h"

#include <QDateTime>
#include <QString>

namespace folvane {

// "<save_dir>/Folvane YYYY-MM-DD HH.MM.SS.<ext>" with ext "jpg" when "image_format" is "jpg",
// else "png".  "save_dir" absent: the home folder's "Desktop"; empty: the bare name.
QString proposed_save_path(const Settings& settings, const QDateTime& now);

// "JPEG" when the path, lower-cased, ends with ".jpg" or ".jpeg"; otherwise "PNG".
QString save_format_for_path(const QString& path);

// "jpeg_quality" (92 when absent) for "JPEG"; -1, the writer's default, for anything else.
int save_quality(const Settings& settings, const QString& format);

}  // namespace folvane
