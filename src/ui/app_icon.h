#pragma once
// The one shared application icon of the process (tray, editor windows, dialogs).

#include <QIcon>
#include <QString>

namespace folvane {

// The shared icon, load_app_icon() computed on first use and kept for the life of the process.
// GUI thread, after the application exists.
QIcon get_app_icon();

// The icon from the first icon file found, else "folvane" from the icon theme (the installed
// hicolor icons), else the painted fallback.
QIcon load_app_icon();

// The same with the icon file at `path` ("" for none).  Each choice counts only when it yields
// pixels: a file or theme icon that does not decode is passed over.
QIcon load_app_icon_from(const QString& path);

// The first icon file found in the resource folder or the program's folder, or "".
QString find_icon();

// The lookup itself: for each name in order ("folvane.icns", then "folvane.ico"), the resource
// folder is tried before the program's folder.
QString find_icon_in(const QString& resource_folder, const QString& program_folder);

// The painted fallback: a 32 x 32 blue rounded square with a white bold "F".
QPixmap paint_fallback_icon();

}  // namespace folvane
