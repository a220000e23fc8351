#pragma once
#include <QString>

namespace folvane {

// The application folder: settings.json and folvane.log live here.
// macOS: ~/Library/Application Support/Folvane; Linux: $XDG_DATA_HOME/Folvane
// (default ~/.local/share/Folvane).
QString app_data_dir();

// app_data_dir() + "/folvane.log"
QString log_file_path();

// The folder that holds the program, and the resource folder: the bundle's Resources folder
// when the program runs from a macOS bundle, otherwise the program's own folder.
QString program_dir();
QString resource_dir();

}  // namespace folvane
