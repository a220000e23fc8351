#pragma once
// What the settings dialogs tell the user about a settings file that could not be read: the
// notice shown while their settings are the defaults standing in for it, and the sentence added
// to the result of the save that kept a copy of it (settings.h, SavedSettings).

#include <QString>

class QLabel;
class QWidget;

namespace folvane {

// "Your settings file could not be read (<problem>), so these are the defaults. ..."; "" when
// `problem` is "" (the file was read, or there was none).
QString unreadable_settings_notice(const QString& problem);

// The sentence that says where the old file went; "" when `copy_path` is "" (no copy was kept).
QString kept_unreadable_sentence(const QString& copy_path);

// The notice line of a settings dialog (object name "notice", plain text, wrapped, hidden while
// its text is empty).
QLabel* make_notice_label(QWidget* parent);

}  // namespace folvane
