// The editor window's commands that take the annotated image out of the editor: copy, save and
// upload, the handling of an upload's result, and the two settings dialogs.

#include "base/logging.h"
#include "canvas/canvas.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/upload_config_dialog.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "output/save_target.h"
#include "settings/settings.h"
#include "upload/upload_backends.h"
#include "upload/upload_png.h"
#include "upload/upload_thread.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <limits>
#include <stdexcept>

namespace folvane {

namespace {

// The two switches of the latest upload, read with its settings; the result handling follows
// them.  Kept as properties of the window so that a result never needs to read the settings
// (and the credential store behind them) again on the GUI thread.
constexpr char AUTO_COPY_URL[] = "_folvane_auto_copy_url";
constexpr char SHOW_NOTIFICATIONS[] = "_folvane_show_notifications";

bool window_switch(const QWidget* window, const char* name) {
    const QVariant value = window->property(name);
    return value.isValid() ? value.toBool() : true;
}

// Shows `title` for `ms` milliseconds, then puts back the title the window had.  The timer is
// bound to the window: it does nothing once the window is gone, or while it is hidden.
void flash_title(QWidget* window, const QString& title, int ms) {
    const QString previous = window->windowTitle();
    window->setWindowTitle(title);
    QTimer::singleShot(ms, window, [window, previous] {
        if (!window->isHidden())
            window->setWindowTitle(previous);
    });
}

int clamp_ms(qint64 ms) {
    return int(qBound(qint64(std::numeric_limits<int>::min()), ms, qint64(std::numeric_limits<int>::max())));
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
    const Settings settings = load_settings();
    const QString proposed = proposed_save_path(settings, QDateTime::currentDateTime());
    // No filter is preselected: the dialog starts on PNG even for a proposed ".jpg" name.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Screenshot"), proposed,
                                                      QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
    if (path.isEmpty())
        return;
    // The path is used exactly as chosen; the format follows its ending.
    const QString format = save_format_for_path(path);
    canvas->save_to_file(path, format, save_quality(settings, format));
}

void EditorWindow::_upload() {
    const Settings settings = load_settings();
    const ServerConfig* server = get_active_server(settings);
    if (!server) {
        // The user configures a server and uploads again; nothing is sent from here.
        _open_settings();
        return;
    }
    const bool show_notifications = setting_flag(settings, "show_notifications", true);
    setProperty(AUTO_COPY_URL, setting_flag(settings, "auto_copy_url", true));
    setProperty(SHOW_NOTIFICATIONS, show_notifications);

    if (show_notifications) {
        upload_toast_ = show_uploading();
        _toasts.append(upload_toast_.data());
    }

    // Encoded here, on the GUI thread (this commits an open text editor), at the upload's faster
    // zlib level: same pixels, a little larger file.  When that fails (the canvas logs why)
    // nothing is sent and the user is told at once.
    const QByteArray bytes = canvas->render_to_bytes(QStringLiteral("PNG"), UPLOAD_PNG_QUALITY);
    if (bytes.isEmpty()) {
        _on_upload_result(false, {}, QStringLiteral("The image could not be encoded as PNG"), 0);
        return;
    }

    start_upload_thread(
        *server, bytes, this,
        [](QObject* receiver, const UploadResult& r) {
            auto* window = static_cast<EditorWindow*>(receiver);
            // A window that was closed meanwhile (and awaits deletion) drops the result too.
            if (window->testAttribute(Qt::WA_WState_ExplicitShowHide) && window->isHidden())
                return;
            emit window->_upload_done(r.success, r.url, r.error, clamp_ms(r.elapsed_ms));
        },
        [](QObject* receiver, qint64 sent, qint64 total) {
            static_cast<EditorWindow*>(receiver)->show_upload_progress(sent, total);
        });
}

void EditorWindow::show_upload_progress(qint64 sent, qint64 total) {
    if (ToastNotification* toast = upload_toast_.data())
        toast->set_progress(sent, total);
}

void EditorWindow::close_upload_toast() {
    if (ToastNotification* toast = upload_toast_.data())
        toast->close();
}

void EditorWindow::_on_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms) {
    // The toasts of earlier uploads and results go at once, without a fade.
    for (const auto& toast : std::as_const(_toasts)) {
        try {
            if (QWidget* w = toast.data()) {
                w->close();
                delete w;
            }
        } catch (...) {
        }
    }
    _toasts.clear();

    const bool show_notifications = window_switch(this, SHOW_NOTIFICATIONS);
    if (!success) {
        // A failure always reaches the user, whatever "show_notifications" says.
        _toasts.append(show_upload_error(error));
        return;
    }

    bool copied = false;
    if (window_switch(this, AUTO_COPY_URL)) {
        try {
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (!clipboard)
                throw std::runtime_error("There is no system clipboard");
            clipboard->setText(url);
            copied = true;
        } catch (...) {
            log_current_exception(lcEditor(), QtWarningMsg, QStringLiteral("Failed to copy URL to clipboard"));
        }
    }
    if (show_notifications)
        _toasts.append(show_upload_success(url, elapsed_ms, copied));
    flash_title(this, QStringLiteral("\u2191 Uploaded! \u2014 ") + _ts, 2000);
}

// Each dialog loads and saves the settings itself; the next command reads what it wrote.
// Guarded: a dialog is a child of this window, so it goes with the window if that is destroyed
// while the dialog runs.
void EditorWindow::_open_settings() {
    QPointer<UploadConfigDialog> dialog = new UploadConfigDialog(this);
    dialog->exec();
    delete dialog.data();
}

void EditorWindow::_open_preferences() {
    QPointer<PreferencesDialog> dialog = new PreferencesDialog(this);
    dialog->exec();
    delete dialog.data();
}

}  // namespace folvane
