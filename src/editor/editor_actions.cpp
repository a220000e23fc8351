// The editor window's commands that take the annotated image out of the editor: copy, save and
// upload, and the two settings dialogs.

#include "app/logging.h"
#include "canvas/canvas.h"
#include "editor/editor_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

namespace folvane {

namespace {

// Shows `title` for `ms` milliseconds, then puts back the title the window had.  The timer is
// bound to the window and does nothing once it is gone or hidden.
void flash_title(QWidget* window, const QString& title, int ms) {
    const QString previous = window->windowTitle();
    window->setWindowTitle(title);
    QTimer::singleShot(ms, window, [window, previous] {
        if (!window->isHidden())
            window->setWindowTitle(previous);
    });
}

}  // namespace

void EditorWindow::_copy() {
    bool ok = false;
    try {
        ok = canvas->copy_to_clipboard();
    } catch (...) {
        log_current_exception(lcEditor(), QtWarningMsg, QStringLiteral("copy_to_clipboard failed"));
        ok = false;
    }
    if (ok)
        flash_title(this, QStringLiteral("\u2713 Copied! \u2014 ") + _ts, 1500);
    else
        flash_title(this, QStringLiteral("\u2717 Copy failed \u2014 ") + _ts, 2000);
}

void EditorWindow::_save() {
    const QString name = QStringLiteral("Folvane ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
                         QStringLiteral(".png");
    const QString proposed = QDir(QDir::home().filePath(QStringLiteral("Desktop"))).filePath(name);
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Screenshot"), proposed,
                                                      QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
    if (path.isEmpty())
        return;
    const QString lower = path.toLower();
    const bool jpeg = lower.endsWith(QStringLiteral(".jpg")) || lower.endsWith(QStringLiteral(".jpeg"));
    canvas->save_to_file(path, jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG"), jpeg ? 92 : -1);
}

void EditorWindow::_upload() {
    qCWarning(lcEditor) << "Upload is not available in this build yet";
}

void EditorWindow::_on_upload_result(bool success, const QString& url, const QString& /*error*/,
                                     int /*elapsed_ms*/) {
    for (const QPointer<QWidget>& toast : std::as_const(_toasts))
        if (toast) {
            toast->close();
            toast->deleteLater();
        }
    _toasts.clear();
    if (!success)
        return;
    QGuiApplication::clipboard()->setText(url);
    flash_title(this, QStringLiteral("\u2191 Uploaded! \u2014 ") + _ts, 2000);
}

void EditorWindow::_open_settings() {
    qCWarning(lcEditor) << "The upload settings dialog is not available in this build yet";
}

void EditorWindow::_open_preferences() {
    qCWarning(lcEditor) << "The preferences dialog is not available in this build yet";
}

}  // namespace folvane
