#pragma once
// Message boxes whose text is plain text: server replies, URLs, paths and names the user typed
// are shown as they are, never read as markup.

#include <QMessageBox>
#include <QString>

class QPushButton;
class QWidget;

namespace folvane {

// A modal box with one OK button over `parent`.  Safe when `parent` goes away while it is open.
void show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// Return in a field of a dialog presses only `default_button` (nullptr: no button): every other
// push button in `dialog` stops being an automatic default, which Qt makes of them as they get
// the focus (so Return could, say, add a server instead of saving the one being edited).
void set_only_default_button(QWidget* dialog, QPushButton* default_button);

}  // namespace folvane
