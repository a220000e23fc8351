// The editor window's commands that take the annotated image out of the editor: copy, save and
// upload, the handling of an upload's result, the commands that read its text, and the two
// settings dialogs.

#include "base/logging.h"
#include "canvas/canvas.h"
#include "canvas/flatten.h"
#include "dialogs/message_box.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/upload_config_dialog.h"
#include "editor/editable_png.h"
#include "editor/editor_window.h"
#include "editor/notification.h"
#include "editor/pin_placement.h"
#include "editor/pin_window.h"
#include "output/export_thread.h"
#include "output/save_target.h"
#include "output/secret_scan.h"
#include "output/text_recognition.h"
#include "settings/installation.h"
#include "settings/preferences.h"
#include "settings/settings.h"
#include "share/upload_job.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <limits>
#include <stdexcept>
#include <utility>

namespace folvane {

namespace {

// A warning shown without a nested event loop: the result handler returns at once.  Modal for
// its window only; with no window left it blocks nothing.
void report_save_failure(QWidget* parent, const QString& reason) {
    qCWarning(lcEditor).noquote() << "Saving the screenshot failed:" << reason;
    // The reason holds file names: plain text, in the box's own text.
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Not Saved"),
                        QStringLiteral("The screenshot could not be saved.\n") + reason, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    box->setObjectName(QStringLiteral("save_failure_box"));
    box->show();
}

// How far a redact box reaches past the words it covers: recognition's boxes hug the ink, and
// anti-aliased edges lie just outside them.
constexpr int kRedactMargin = 3;

// One opaque black box per secret: it reads as redaction whatever colour the tools are set to
// (the user may recolour a box like any other).
QList<Annotation> redact_boxes(const QList<SecretHit>& hits, const QRect& image) {
    QList<Annotation> boxes;
    for (const SecretHit& hit : hits) {
        const QRect r =
            hit.box.marginsAdded(QMargins(kRedactMargin, kRedactMargin, kRedactMargin, kRedactMargin)) & image;
        if (r.isEmpty())
            continue;
        boxes.append(Annotation(Tool::Redact, Qt::black, kWidthPresets[2],
                                {QPointF(r.topLeft()), QPointF(r.right() + 1, r.bottom() + 1)}));
    }
    return boxes;
}

int clamp_ms(qint64 ms) {
    return int(qBound(qint64(std::numeric_limits<int>::min()), ms, qint64(std::numeric_limits<int>::max())));
}

}  // namespace

void EditorWindow::flash_title(const QString& title, int ms) {
    // One timer for every flash: a second flash within the first one's time shows for its own
    // full time, and the title always goes back to the window's own, never to an earlier flash.
    // The timer is the window's: it does nothing once the window is gone, or while it is hidden.
    if (!title_flash_) {
        title_flash_ = new QTimer(this);
        title_flash_->setSingleShot(true);
        connect(title_flash_, &QTimer::timeout, this, [this] {
            if (!isHidden())
                setWindowTitle(window_title());
        });
    }
    setWindowTitle(title);
    title_flash_->start(ms);
}

void EditorWindow::copy() {
    bool ok = false;
    try {
        ok = canvas_->copy_to_clipboard();
    } catch (...) {
        log_current_exception(lcEditor(), QtWarningMsg, QStringLiteral("copy_to_clipboard failed"));
        ok = false;
    }
    if (ok)
        flash_title(QStringLiteral("\u2713 Copied! \u2014 ") + ts_, 1500);
    else
        flash_title(QStringLiteral("\u2717 Copy failed \u2014 ") + ts_, 2000);
}

void EditorWindow::save() {
    // One file dialog at a time; it is modal for this window only and nothing waits for it.
    if (save_dialog_) {
        save_dialog_->raise();
        save_dialog_->activateWindow();
        return;
    }
    const Settings settings = load_settings(nullptr, SecretReading::Later);
    const QString proposed = proposed_save_path(settings, QDateTime::currentDateTime());
    // No filter is preselected: the dialog starts on PNG even for a proposed ".jpg" name.
    auto* dialog =
        new QFileDialog(this, QStringLiteral("Save Screenshot"), proposed, QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A child of the window: closing the window takes the dialog and its answer with it.
    connect(dialog, &QFileDialog::fileSelected, this, [this, settings](const QString& path) {
        if (!path.isEmpty())
            save_as(path, settings);
    });
    save_dialog_ = dialog;
    dialog->open();
}

void EditorWindow::save_as(const QString& path, const Settings& settings) {
    // Taken here (this commits an open text editor), flattened, encoded and written on the
    // export thread: edits made meanwhile are not in the file.  The path is used exactly as
    // chosen; the format and the quality follow its ending.  The file is replaced only once the
    // whole image is written: a full disk or a lost connection leaves the old file whole, and
    // the user is told.  A PNG file keeps the annotations editable when the preferences say so
    // (their base picture is made and encoded on the export thread too); should that fail, the
    // picture is saved all the same.
    const ExportScene scene = canvas_->export_scene();
    if (scene.screenshot.isNull()) {
        report_save_failure(this, QStringLiteral("The image could not be rendered."));
        return;
    }
    const bool editable = read_preferences(settings).editable_png && save_format_for_path(path) == QLatin1String("PNG");
    write_image_file_in_background(
        FileImageMaker([scene, editable] {
            ImageForFile made{flatten(scene), {}};
            if (editable && !made.image.isNull()) {
                made.png_chunks = editable_png_chunks(scene, made.image);
                if (made.png_chunks.isEmpty())
                    qCWarning(lcEditor) << "Save: the annotations could not be kept editable; the picture is saved";
            }
            return made;
        }),
        path, settings, this, [](QObject* receiver, const QString& error) {
            if (error.isEmpty())
                return;
            // The file is lost either way: tell the user even when the window is gone by now.
            auto* window = static_cast<QWidget*>(receiver);
            const bool closed = window && window->testAttribute(Qt::WA_WState_ExplicitShowHide) && window->isHidden();
            report_save_failure(window && !closed ? window : nullptr, error);
        });
}

void EditorWindow::upload() {
    // The secrets are the job's to read: nothing here waits for the credential store.
    const Settings settings = load_settings(nullptr, SecretReading::Later);
    const ServerConfig* server = get_active_server(settings);
    if (!server) {
        // The user configures a server and uploads again; nothing is sent from here.
        open_settings();
        return;
    }
    if (!builtin_service_problem(*server).isEmpty()) {
        // Nothing to send to: show where to choose another server instead of failing.
        open_settings_with_notice(get_string(*server, "name") +
                                  QStringLiteral(" is not set up in this installation: choose or add another upload "
                                                 "server, then upload again."));
        return;
    }

    // Each upload has its own "Uploading..." toast and shows its progress there.
    QPointer<ToastNotification> toast;
    if (read_preferences(settings).show_notifications) {
        toast = show_uploading();
        toasts_.append(toast.data());
        upload_toasts_.append(toast);
    }

    // Taken here (this commits an open text editor); flattened and encoded as PNG on the export
    // thread while the upload thread waits for it.  When there is nothing to render nothing is
    // sent and the user is told at once.
    const ExportScene scene = canvas_->export_scene();
    if (scene.screenshot.isNull()) {
        on_upload_result(false, {}, QStringLiteral("The image could not be rendered"), 0);
        return;
    }

    // The job is the window's while it is open: closing the window lets it finish on its own
    // (closeEvent) and its result is never shown.
    auto* job = UploadJob::for_image(
        *server, [scene] { return flatten(scene); }, this);
    connect(job, &UploadJob::progress, this, [toast](qint64 sent, qint64 total) {
        if (toast)
            toast->set_progress(sent, total);
    });
    connect(job, &UploadJob::finished, this,
            [this](const UploadJobResult& r) { emit upload_done(r.success, r.url, r.error, clamp_ms(r.elapsed_ms)); });
    job->start();
}

void EditorWindow::pin() {
    // Taken here (this commits an open text editor) and flattened on the export thread; the pin
    // opens over the part of the picture the editor shows, where the user was looking, wholly on
    // the editor's screen, even when the editor was closed meanwhile.
    const ExportScene scene = canvas_->export_scene();
    if (scene.screenshot.isNull())
        return;
    QWidget* viewport = scroll_->viewport();
    const QRect shown_in_viewport = canvas_->geometry() & viewport->rect();
    const QRect shown = shown_in_viewport.translated(viewport->mapToGlobal(QPoint(0, 0)));
    const QScreen* on = screen();
    const QRect available = on ? on->availableGeometry() : QRect();
    const double ratio = on ? on->devicePixelRatio() : 1.0;
    make_image_in_background([scene] { return flatten(scene); }, this,
                             [shown, available, ratio](QObject*, const QImage& image) {
                                 if (image.isNull()) {
                                     qCWarning(lcEditor) << "Pin to Screen: the image could not be rendered";
                                     return;
                                 }
                                 QPixmap shot = QPixmap::fromImage(image);
                                 shot.setDevicePixelRatio(1.0);
                                 const PinPlacement placement = place_pin(image.size(), ratio, shown, available);
                                 auto* pinned = new PinWindow(shot);
                                 pinned->set_zoom(placement.zoom);
                                 pinned->setGeometry(placement.geometry);
                                 pinned->show();
                                 pinned->raise();
                                 pinned->activateWindow();
                             });
}

void EditorWindow::copy_text() {
    // Taken here and flattened and read on a pool thread.  The text reaches the clipboard even
    // when the editor was closed meanwhile; the toasts belong to the editor and go with it.
    const ExportScene scene = canvas_->export_scene();
    if (scene.screenshot.isNull())
        return;
    auto* reading = new ToastNotification(QStringLiteral("Reading Text..."), QString(), ToastKind::Info, 0);
    reading->show_animated();
    toasts_.append(reading);
    const QPointer<ToastNotification> guard(reading);
    recognize_text_in_background(
        [scene] { return flatten(scene); }, this,
        [guard](QObject* receiver, const TextRecognition& result) {
            if (guard)
                guard->close();
            if (!result.error.isEmpty())
                qCWarning(lcEditor).noquote() << "Copy Text:" << result.error;
            else if (!result.text.isEmpty())
                QGuiApplication::clipboard()->setText(result.text);
            auto* window = static_cast<EditorWindow*>(receiver);
            if (!window || window->was_closed())
                return;
            ToastNotification* toast = nullptr;
            if (!result.error.isEmpty()) {
                toast = new ToastNotification(QStringLiteral("Copy Text Failed"), result.error, ToastKind::Error);
            } else if (result.text.isEmpty()) {
                toast = new ToastNotification(QStringLiteral("No Text Found"),
                                              QStringLiteral("Nothing in the image was recognised as text"),
                                              ToastKind::Error);
            } else {
                toast = new ToastNotification(QStringLiteral("Text Copied"), text_copied_message(result.text));
            }
            toast->show_animated();
            window->toasts_.append(toast);
        });
}

void EditorWindow::redact_secrets() {
    if (finding_secrets_)
        return;
    // Taken here (this commits an open text editor), flattened and read on a pool thread: what
    // is covered already is not found again.  The boxes land on the canvas that was read, if it
    // is still the window's and shows the same picture.
    const ExportScene scene = canvas_->export_scene();
    if (scene.screenshot.isNull())
        return;
    finding_secrets_ = true;
    auto* reading = new ToastNotification(QStringLiteral("Looking for Secrets..."), QString(), ToastKind::Info, 0);
    reading->show_animated();
    toasts_.append(reading);
    const QPointer<ToastNotification> guard(reading);
    const QPointer<AnnotationCanvas> canvas(canvas_);
    const qint64 picture = canvas_->screenshot().cacheKey();
    find_secrets_in_background(
        [scene] { return flatten(scene); }, this,
        [guard, canvas, picture](QObject* receiver, const SecretScan& scan) {
            if (guard)
                guard->close();
            auto* window = static_cast<EditorWindow*>(receiver);
            if (!window || window->was_closed())
                return;
            window->finding_secrets_ = false;
            QString title;
            QString message;
            ToastKind kind = ToastKind::Success;
            if (!scan.error.isEmpty()) {
                qCWarning(lcEditor).noquote() << "Redact Secrets:" << scan.error;
                title = QStringLiteral("Redact Secrets Failed");
                message = scan.error;
                kind = ToastKind::Error;
            } else if (!canvas || canvas != window->canvas_ || canvas->screenshot().cacheKey() != picture) {
                title = QStringLiteral("Secrets Not Redacted");
                message = QStringLiteral("The picture changed while it was read: choose Redact Secrets again");
                kind = ToastKind::Error;
            } else if (scan.hits.isEmpty()) {
                title = QStringLiteral("No Secrets Found");
                message = QStringLiteral("Nothing in the image looked like a secret");
            } else {
                const QList<Annotation> boxes = redact_boxes(scan.hits, canvas->screenshot().rect());
                canvas->document().add_all(boxes);
                canvas->update();
                title = QStringLiteral("Secrets Redacted");
                message = (boxes.size() == 1 ? QStringLiteral("1 box added")
                                             : QStringLiteral("%1 boxes added").arg(boxes.size())) +
                          QStringLiteral(": remove the ones you want to keep, or undo to take them all back");
            }
            auto* toast = new ToastNotification(title, message, kind);
            toast->show_animated();
            window->toasts_.append(toast);
        });
}

void EditorWindow::close_upload_toasts() {
    const QList<QPointer<ToastNotification>> toasts = std::exchange(upload_toasts_, {});
    for (const auto& toast : toasts)
        if (toast)
            toast->close();
}

void EditorWindow::on_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms) {
    // The toasts of earlier uploads and results go at once, without a fade.
    for (const auto& toast : std::as_const(toasts_)) {
        if (QWidget* w = toast.data()) {
            w->close();
            delete w;
        }
    }
    toasts_.clear();
    upload_toasts_.removeIf([](const QPointer<ToastNotification>& t) { return t.isNull(); });

    if (!success) {
        // A failure always reaches the user, whatever "show_notifications" says.
        toasts_.append(show_upload_error(error));
        return;
    }
    // The switches as they are now (the job recorded the upload already).  Read without the
    // secrets, so this never waits for the credential store.
    const Preferences preferences = read_preferences(load_settings(nullptr, SecretReading::Later));
    const bool show_notifications = preferences.show_notifications;

    bool copied = false;
    if (preferences.auto_copy_url) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(url);
            copied = true;
        } else {
            qCWarning(lcEditor) << "Failed to copy URL to clipboard: there is no system clipboard";
        }
    }
    if (show_notifications)
        toasts_.append(show_upload_success(url, elapsed_ms, copied));
    flash_title(QStringLiteral("\u2191 Uploaded! \u2014 ") + ts_, 2000);
}

// Each dialog loads and saves the settings itself; the next command reads what it wrote.  The
// dialogs open at once (the secrets come later), modal for this window only, and nothing waits
// for them: they are children of the window, so closing it closes them too.  One of each kind:
// opening one again brings the open one forward.
namespace {

void bring_forward(QWidget* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

void EditorWindow::open_settings() { open_settings_with_notice({}); }

void EditorWindow::open_settings_with_notice(const QString& notice) {
    if (settings_dialog_) {
        if (!notice.isEmpty())
            settings_dialog_->set_notice(notice);
        bring_forward(settings_dialog_);
        return;
    }
    auto* dialog = new UploadConfigDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->set_notice(notice);
    settings_dialog_ = dialog;
    dialog->open();
}

void EditorWindow::open_preferences() {
    if (preferences_dialog_) {
        bring_forward(preferences_dialog_);
        return;
    }
    auto* dialog = new PreferencesDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    preferences_dialog_ = dialog;
    dialog->open();
}

}  // namespace folvane
