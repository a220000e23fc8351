/*
 * Turns menu entries, global hotkeys and outside requests into captures, and puts the pictures
 * into editors or files. Requests reach a capture method, mostly through run_action(), and that
 * method gets the desktop from with_desktop(), which parks two callbacks until on_grab_answered()
 * takes them; one grab is pending at a time. Region captures show a reused overlay first.
 * auto_upload_ tells open_editor() whether the next picture is uploaded, and is cleared there.
 * hotkey_bridge_ is the context object of the signal and timer callbacks that capture this, so
 * they stop when it is destroyed.
 */
#include "app/tray_controller.h"

#include "app/countdown_window.h"
#include "app/image_reading.h"
#include "app/scroll_flow.h"
#include "base/logging.h"
#include "base/version.h"
#include "capture/capture.h"
#include "capture/region_selector.h"
#include "capture/scroll_backend.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/upload_config_dialog.h"
#include "editor/editor_window.h"
#include "editor/image_file.h"
#include "editor/notification.h"
#include "output/export_thread.h"
#include "platform/active_window.h"
#include "platform/desktop_notification.h"
#include "platform/hotkey_listener.h"
#include "platform/hotkeys.h"
#include "settings/preferences.h"
#include "settings/recent_uploads.h"
#include "settings/settings.h"
#include "ui/app_icon.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>

namespace folvane {

namespace {
constexpr int kHotkeyWarningDelayMs = 1000;
constexpr int kHotkeyWarningMs = 8000;
constexpr int kCaptureWarningMs = 10000;
constexpr int kFirstStartMs = 15000;
constexpr int kFullscreenDelayMs = 150;
constexpr int kAutoUploadDelayMs = 200;
constexpr int kDelaysS[] = {3, 5, 10};
// How often, and how many times, a window capture that closed the overlay looks for the focus to
// leave it.
constexpr int kFocusCheckMs = 50;
// 20 checks of 50 ms give the focus about one second to move on before the capture gives up.
constexpr int kFocusChecks = 20;
constexpr int kOpenErrorMs = 10000;
// What the clipboard may hold an image as, besides the images Qt converts itself; the bytes are
// decoded off the GUI thread.
constexpr const char* kEncodedImageTypes[] = {"image/png", "image/jpeg"};

// Looks at the offered formats without decoding anything, so it can run whenever the menu opens. A
// true answer does not promise a readable picture; edit_clipboard_image() still handles bytes that
// fail to decode.
bool clipboard_has_image() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return false;
    for (const char* type : kEncodedImageTypes)
        if (mime->hasFormat(QLatin1String(type)))
            return true;
    return mime->hasImage();
}

// Used on a busy reason that becomes a message of its own: "waiting for the desktop" turns into
// "Waiting for the desktop". The empty check guards the access to the first character.
QString capitalized(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The tray menu's entry for an action.
QString capture_menu_label(CaptureAction action) {
    // There is no default branch, so a compiler that warns about unhandled enumerators points here
    // when an action is added. The empty string after the switch is for a value outside the
    // enumeration.
    switch (action) {
    case CaptureAction::Region:
        return QStringLiteral("Capture Region");
    case CaptureAction::Fullscreen:
        return QStringLiteral("Capture Full Screen");
    case CaptureAction::UploadRegion:
        return QStringLiteral("Capture + Upload");
    case CaptureAction::Window:
        return QStringLiteral("Capture Active Window");
    case CaptureAction::LastRegion:
        return QStringLiteral("Repeat Last Region");
    case CaptureAction::Scroll:
        return QStringLiteral("Scrolling Capture");
    }
    return {};
}
}  // namespace

// warm_ is initialised from grabber_, so grabber_ has to be declared before it in the class. The
// bridge has to exist before the connections below, which use it as their context. The tray is set
// up ahead of the hotkeys because a failed registration ends in tell_user(), which needs to know
// whether there is a tray.
TrayController::TrayController(bool first_start)
    : warm_(grabber_.warm()), hotkey_bridge_(std::make_unique<HotkeyBridge>()) {
    scroll_flow_ = std::make_unique<ScrollFlow>(
        [this](const QPixmap& image) {
            // An upload capture begun and cancelled while the scrolling one ran leaves the flag
            // set; without this line the stitched picture would be uploaded in its place.
            auto_upload_ = false;
            open_editor(image);
        },
        [this](const QString& title, const QString& text, bool warning) {
            tell_user(title, text, warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                      kCaptureWarningMs);
        });
    QObject::connect(&grabber_, &DesktopGrabber::answered, hotkey_bridge_.get(),
                     [this](const GrabResult& result) { on_grab_answered(result); });
    // The listener emits from its own thread. With the bridge as context, the automatic connection
    // queues the call to the thread the bridge lives in, so run_action() never runs on the
    // listener's thread. The three health signals below cross over in the same way.
    QObject::connect(hotkey_bridge_.get(), &HotkeyBridge::triggered, hotkey_bridge_.get(),
                     [this](CaptureAction action) { run_action(action); });
    QObject::connect(hotkey_bridge_.get(), &HotkeyBridge::hotkeys_lost, hotkey_bridge_.get(),
                     [this](const QString& what) { on_hotkeys_lost(what); });
    QObject::connect(hotkey_bridge_.get(), &HotkeyBridge::hotkeys_restored, hotkey_bridge_.get(),
                     [this] { on_hotkeys_restored(); });
    QObject::connect(hotkey_bridge_.get(), &HotkeyBridge::hotkeys_failed, hotkey_bridge_.get(),
                     [this](const QString& reason, const QString& warning) {
                         qCWarning(lcApp).noquote() << "No global shortcuts:" << reason;
                         show_hotkey_warning(warning);
                     });
    setup_tray(first_start);
    register_hotkeys();
}

// The listener is stopped first, while the bridge and the other members its callbacks use still
// exist. Clearing the two pending grab callbacks then releases what they captured without calling
// them.
TrayController::~TrayController() {
    unregister_hotkeys();
    after_grab_ = nullptr;
    grab_failed_ = nullptr;
}

void TrayController::setup_tray(bool first_start) {
    tray_ = std::make_unique<QSystemTrayIcon>(get_app_icon());
    tray_menu_ = std::make_unique<QMenu>();
    // Adds an entry to the top-level menu and connects it, with the bridge as context, so a slot
    // that captures this is not called after the bridge is gone.
    auto entry = [this](const QString& text, auto slot) {
        QAction* action = tray_menu_->addAction(text);
        QObject::connect(action, &QAction::triggered, hotkey_bridge_.get(), slot);
        return action;
    };
    for (const CaptureAction action : kCaptureActions) {
        const QString hint = hotkey_hint(action);
        // Qt shows the part of a menu text after a tab in the shortcut column. The hint therefore
        // lines up there as plain text, and no second shortcut is registered for the action.
        QAction* item =
            entry(hint.isEmpty() ? capture_menu_label(action) : capture_menu_label(action) + QLatin1Char('\t') + hint,
                  [this, action] { run_action(action); });
        // Shown where it cannot work too, greyed, its tooltip saying why.
        if (action == CaptureAction::Scroll) {
            // Asked once, while the menu is built. capture_scrolling() asks again, because a
            // request can also arrive without going through this entry.
            if (const QString why = scroll_backend_unavailable_reason(); !why.isEmpty()) {
                item->setEnabled(false);
                item->setToolTip(why);
                // A QMenu does not show its actions' tooltips by default, so the reason would stay
                // hidden without this.
                tray_menu_->setToolTipsVisible(true);
            }
        }
    }
    QMenu* delayed = tray_menu_->addMenu(QStringLiteral("Capture After Delay"));
    const std::pair<CaptureAction, const char*> kinds[] = {{CaptureAction::Region, "Region"},
                                                           {CaptureAction::Fullscreen, "Full Screen"}};
    for (const auto& [action, label] : kinds) {
        // The submenu is empty for the first kind only, so a single separator lands between the
        // groups: Region in 3, 5 and 10 s, the separator, then Full Screen in 3, 5 and 10 s.
        if (!delayed->isEmpty())
            delayed->addSeparator();
        for (int seconds : kDelaysS) {
            // `action = action`: clang before 16 (and so the naming check) cannot capture a structured binding.
            QObject::connect(delayed->addAction(QStringLiteral("%1 in %2 s").arg(QLatin1String(label)).arg(seconds)),
                             &QAction::triggered, hotkey_bridge_.get(),
                             [this, action = action, seconds] { capture_after_delay(action, seconds); });
        }
    }
    tray_menu_->addSeparator();
    entry(QStringLiteral("Open Image..."), [this] { open_image_dialog(); });
    clipboard_entry_ = tray_menu_->addAction(QStringLiteral("Edit Clipboard Image"));
    QObject::connect(clipboard_entry_, &QAction::triggered, hotkey_bridge_.get(), [this] { edit_clipboard_image(); });
    // Looked at when the menu opens: an entry that cannot do anything now is greyed out.
    QObject::connect(tray_menu_.get(), &QMenu::aboutToShow, hotkey_bridge_.get(),
                     [this] { clipboard_entry_->setEnabled(clipboard_has_image()); });
    tray_menu_->addSeparator();
    QMenu* recent = tray_menu_->addMenu(QStringLiteral("Recent Uploads"));
    recent->setObjectName(QStringLiteral("recent_uploads_menu"));
    // Read when it opens: uploads from editors and from the command line land in the file.
    QObject::connect(recent, &QMenu::aboutToShow, hotkey_bridge_.get(),
                     [this, recent] { fill_recent_uploads(recent); });
    entry(QStringLiteral("Upload Settings..."), [this] { open_settings(); });
    entry(QStringLiteral("Preferences..."), [this] { open_preferences(); });
    tray_menu_->addSeparator();
    entry(QStringLiteral("Quit"), [] { QCoreApplication::quit(); });
    tray_->setContextMenu(tray_menu_.get());
    tray_->setToolTip(QStringLiteral("Folvane v") + QString::fromLatin1(kVersion) + hotkey_tooltip_suffix());
    tray_->show();
    // Qt shows the icon through a StatusNotifierItem watcher or the X11 tray; with neither (plain
    // GNOME, a bare Wayland compositor) the program stays reachable through its shortcuts and
    // the command line, and says so once.
    tray_available_ = QSystemTrayIcon::isSystemTrayAvailable();
    // tell_user() goes by the stored answer too: with no tray, messages go to the desktop's
    // notification service instead of a balloon.
    if (!tray_available_) {
        qCWarning(lcApp).noquote() << no_tray_title() + QStringLiteral(": ") + no_tray_text();
        // One message at start; on the first start it also names the shortcuts.
        if (first_start)
            send_desktop_notification(first_start_title(), first_start_text(false), kFirstStartMs);
        else
            send_desktop_notification(no_tray_title(), no_tray_text(), kHotkeyWarningMs);
    } else if (first_start) {
        tell_user(first_start_title(), first_start_text(true), QSystemTrayIcon::Information, kFirstStartMs);
    }
    // Connected to the icon itself, apart from the context menu, which Qt opens without help from
    // on_tray().
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, hotkey_bridge_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { on_tray(reason); });
}

void TrayController::fill_recent_uploads(QMenu* menu) {
    // The menu is rebuilt at each opening. clear() deletes the actions the menu owns, and their
    // connections go with them, so entries and handlers do not pile up.
    menu->clear();
    const QList<RecentUpload> uploads = load_recent_uploads();
    if (uploads.isEmpty()) {
        menu->addAction(QStringLiteral("No uploads yet"))->setEnabled(false);
        return;
    }
    // Taken once before the loop, so that the labels are judged against the same day even if
    // midnight passes meanwhile. An upload from today shows as "14:05"; an older one has the day
    // and month in front. The comparison uses local time, hence the conversion of the stored time
    // first.
    const QDate today = QDate::currentDate();
    for (const RecentUpload& upload : uploads) {
        const QDateTime local = upload.time.toLocalTime();
        const QString when =
            local.toString(local.date() == today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM HH:mm"));
        QString label = QStringLiteral("%1  %2  %3").arg(when, upload.server, shorten_url(upload.url));
        // A single ampersand in a menu text marks the mnemonic and is not drawn: "a=1&b=2" would
        // read "a=1b=2". Only the label is changed; the tooltip and the copied address keep the
        // original.
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(label);
        action->setToolTip(upload.url);
        // Copied for the handler, which runs after the list that `upload` refers into is gone.
        const QString url = upload.url;
        QObject::connect(action, &QAction::triggered, hotkey_bridge_.get(),
                         [url] { QGuiApplication::clipboard()->setText(url); });
    }
}

void TrayController::on_tray(QSystemTrayIcon::ActivationReason reason) {
    // A plain click starts a region capture; other activation reasons are ignored here.
    if (reason == QSystemTrayIcon::Trigger)
        capture_region();
}

void TrayController::register_hotkeys() {
    const QString descriptions[] = {QStringLiteral("Capture a region"), QStringLiteral("Capture the full screen"),
                                    QStringLiteral("Capture a region and upload it")};
    // The descriptions are matched to kHotkeys by position. This check catches a different count
    // but not a different order, so a reordering has to be made in both places.
    static_assert(std::size(descriptions) == std::size(kHotkeys));
    try {
        std::vector<HotkeyBinding> bindings;
        for (size_t i = 0; i < std::size(kHotkeys); ++i) {
            const CaptureAction action = kHotkeys[i].action;
            // The ids are the actions' words, which desktops that own the keys show.
            bindings.push_back({QString::fromLatin1(kHotkeys[i].keys), [this, action] { emit_hotkey(action); },
                                QString::fromLatin1(capture_action_word(action)), descriptions[i]});
        }
        // Held in a local until start() has returned. If anything here throws, hotkey_listener_
        // stays null, the half-started listener is destroyed on the way out, and
        // unregister_hotkeys() has nothing to stop.
        auto listener = create_hotkey_listener(std::move(bindings));
        // They run on the listener's thread: they only emit, like emit_hotkey.
        HotkeyBridge* bridge = hotkey_bridge_.get();
        listener->set_health_handlers({[bridge](const QString& what) { emit bridge->hotkeys_lost(what); },
                                       [bridge] { emit bridge->hotkeys_restored(); },
                                       [bridge](const QString& reason, const QString& warning) {
                                           emit bridge->hotkeys_failed(reason, warning);
                                       }});
        listener->start();
        hotkey_listener_ = std::move(listener);
        qCInfo(lcApp) << "Global hotkeys registered";
    } catch (...) {
        QString reason;
        // Rethrown inside the handler to sort it by type and get at its text. The outer handler is
        // still active afterwards, so log_current_exception() finds the same exception. The
        // program goes on without hotkeys.
        try {
            throw;
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            reason = QStringLiteral("unknown failure");
        }
        log_current_exception(lcApp(), QtWarningMsg,
                              QStringLiteral("Failed to register global hotkeys: %1").arg(reason));
        show_hotkey_warning(hotkey_warning_text());
    }
}

void TrayController::tell_user(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int ms) {
    // A balloon when there is a tray, else a desktop notification, else a line in the log, so the
    // text ends up somewhere even on a desktop that offers neither.
    if (tray_available_) {
        tray_->showMessage(title, text, icon, ms);
        return;
    }
    if (!send_desktop_notification(title, text, ms))
        qCWarning(lcApp).noquote() << "No tray and no notification service to tell:"
                                   << title + QStringLiteral(": ") + text;
}

void TrayController::show_hotkey_warning(const QString& text) {
    // A failed registration calls this from the constructor, before the event loop runs. The timer
    // holds the message back for a second, and having the bridge as its context drops it if the
    // controller is gone by then.
    QTimer::singleShot(kHotkeyWarningDelayMs, hotkey_bridge_.get(), [this, text] {
        tell_user(hotkey_warning_title(), text, QSystemTrayIcon::Warning, kHotkeyWarningMs);
    });
}

void TrayController::on_hotkeys_lost(const QString& what) {
    qCWarning(lcApp).noquote()
        << QStringLiteral("Global hotkeys stopped working: %1; registering them again").arg(what);
    // Every loss is logged, but the user hears of the first one only. on_hotkeys_restored() leaves
    // the flag set, so hotkeys that come and go do not bring up a warning each time.
    if (told_hotkeys_lost_)
        return;
    told_hotkeys_lost_ = true;
    show_hotkey_warning(hotkeys_lost_text(what));
}

void TrayController::on_hotkeys_restored() {
    // Logged as a warning: a note below that level would not reach the log, which then would
    // show the hotkeys as lost for good.
    qCWarning(lcApp) << "Global hotkeys work again";
}

void TrayController::unregister_hotkeys() {
    // Makes a second call harmless: cleanup() runs when the application is about to quit, and the
    // destructor calls this again.
    if (!hotkey_listener_)
        return;
    // Nothing may escape from here, since an exception leaving the destructor would end the
    // process. The listener is dropped below whether or not stop() succeeded.
    try {
        hotkey_listener_->stop();
    } catch (...) {
        log_current_exception(lcApp(), QtWarningMsg, QStringLiteral("Error stopping hotkey listener"));
    }
    hotkey_listener_.reset();
}

void TrayController::cleanup() { unregister_hotkeys(); }

// Runs on the listener's thread, so it does no more than emit; the work happens in the slot
// connected in the constructor.
void TrayController::emit_hotkey(CaptureAction action) { emit hotkey_bridge_->triggered(action); }

void TrayController::run_action(CaptureAction action) {
    switch (action) {
    case CaptureAction::Region:
        return capture_region();
    case CaptureAction::Fullscreen:
        return capture_fullscreen();
    case CaptureAction::UploadRegion:
        return capture_upload_region();
    case CaptureAction::Window:
        return capture_window();
    case CaptureAction::LastRegion:
        return capture_last_region();
    case CaptureAction::Scroll:
        return capture_scrolling();
    }
}

void TrayController::with_desktop(std::function<void(const DesktopGrab&)> then,
                                  std::function<void(const QString& error)> failed) {
    // Checked before the members are touched, so a refused request leaves the callbacks of the
    // waiting one in place. A caller that gave `failed` gets the reason through it; for the others
    // the user is told.
    if (const QString busy = grabber_.busy_reason(); !busy.isEmpty()) {
        qCInfo(lcApp).noquote() << "A capture is waiting for the desktop; this request is ignored:" << busy;
        if (failed)
            failed(busy);
        else
            tell_user(screen_capture_warning_title(), capitalized(busy), QSystemTrayIcon::Warning, kCaptureWarningMs);
        return;
    }
    // Set first: most backends answer inside request().
    after_grab_ = std::move(then);
    grab_failed_ = std::move(failed);
    grabber_.request();
}

QString TrayController::busy_reason() const { return grabber_.busy_reason(); }

void TrayController::on_grab_answered(const GrabResult& result) {
    // Both callbacks are taken out and the members cleared before either is called. A callback may
    // ask for another grab through with_desktop(), which stores a new pair; clearing the members
    // afterwards would wipe that pair and its answer would be lost.
    const auto next = std::move(after_grab_);
    const auto failed = std::move(grab_failed_);
    // Set explicitly, because a moved-from std::function is left in an unspecified state and need
    // not be empty.
    after_grab_ = nullptr;
    grab_failed_ = nullptr;
    if (result.ok()) {
        if (next)
            next(result.grab);
        return;
    }
    warm_.touch();
    // A `failed` callback hears of every unsuccessful outcome. Without one, the user is told only
    // when the status is Failed, and any other unsuccessful status ends quietly.
    if (failed)
        failed(QStringLiteral("No screenshot: ") + result.reason);
    else if (result.status == GrabResult::Status::Failed)
        tell_user(screen_capture_warning_title(), screen_capture_failed_text(result.reason), QSystemTrayIcon::Warning,
                  kCaptureWarningMs);
}

void TrayController::capture_region() { start_region_capture(false); }

void TrayController::capture_upload_region() { start_region_capture(true); }

// The selector is kept between captures, so its existence says nothing; only a visible one counts.
// There may also be none yet.
bool TrayController::overlay_shown() const {
    const RegionSelector* selector = warm_.selector();
    return selector && selector->is_visible();
}

// Returns whether an overlay was really closed. capture_window() needs that answer, because
// closing one is what makes it worth waiting for the focus to move.
bool TrayController::end_region_capture() {
    if (!overlay_shown())
        return false;
    on_cancel();
    return true;
}

void TrayController::capture_scrolling() {
    // The action works as a toggle: asked for again during a scrolling capture, it ends that one,
    // which keeps what it has. The backend is checked before the overlay opens, so that the user
    // does not choose a region for a capture that cannot start.
    if (scroll_flow_->running()) {
        scroll_flow_->stop();
        return;
    }
    if (const QString why = scroll_backend_unavailable_reason(); !why.isEmpty()) {
        tell_user(ScrollFlow::title(), why, QSystemTrayIcon::Warning, kCaptureWarningMs);
        return;
    }
    start_region_capture(false, true);
}

void TrayController::start_region_capture(bool upload, bool scroll) {
    // The overlay is up already and shows the desktop this request asks for; a grab now would
    // only see the overlay.  It stays, with the latest request's upload and scrolling choice.
    if (overlay_shown()) {
        auto_upload_ = upload;
        warm_.selector()->set_scroll_mode(scroll);
        warm_.selector()->show();
        return;
    }
    // The choices travel with the request and are applied when the grab arrives, so a request
    // refused as busy does not alter those of the capture in progress.
    with_desktop([this, upload, scroll](const DesktopGrab& grab) { show_region_selector(grab, upload, scroll); });
}

void TrayController::show_region_selector(const DesktopGrab& grab, bool upload, bool scroll) {
    // Set on every showing, to true or false, so a flag left over from a cancelled upload capture
    // does not carry over to this one.
    auto_upload_ = upload;
    bool made = false;
    // `made` tells a new selector from a reused one. A reused selector still has its connections
    // from the first time; connecting it again would open two editors for one selection.
    RegionSelector* selector = warm_.selector_for(grab, &made);
    if (made) {
        // Direct connections: the editor opens inside the selector's release handling, before
        // the selector hides.  A scrolling capture starts there too and grabs once it has hidden.
        QObject::connect(
            selector, &RegionSelector::region_selected, hotkey_bridge_.get(),
            [this, selector](const QPixmap& image) {
                warm_.touch();
                // Stored for ordinary and scrolling selections alike, so either can be repeated by
                // capture_last_region().
                last_region_ = selector->selection();
                if (selector->scroll_mode())
                    scroll_flow_->start(selector->selection());
                else
                    open_editor(image);
            },
            Qt::DirectConnection);
        QObject::connect(
            selector, &RegionSelector::cancelled, hotkey_bridge_.get(), [this] { on_cancel(); }, Qt::DirectConnection);
    }
    // Needed for a reused selector as well, which still has the mode of its previous use.
    selector->set_scroll_mode(scroll);
    selector->show();
}

void TrayController::capture_to_file(const QString& path, const std::optional<QRect>& region,
                                     std::function<void(const QString& error)> on_done) {
    // on_done is given to both sides: write_grab() calls it with the result of the writing, and a
    // refused or failed grab calls it with the reason. The requester gets the error itself, and no
    // tray message appears.
    with_desktop([this, path, region, on_done](const DesktopGrab& grab) { write_grab(grab, path, region, on_done); },
                 on_done);
}

void TrayController::write_grab(const DesktopGrab& grab, const QString& path, const std::optional<QRect>& region,
                                const std::function<void(const QString& error)>& on_done) {
    warm_.touch();
    QImage image;
    if (region) {
        // Checked before the copy, because QImage::copy() does not fail on a rectangle that
        // reaches outside the image but fills the outer part with zero pixels. The error goes to
        // the requester and nothing is written.
        const QString error = region_error(*region, grab.image.size());
        if (!error.isEmpty()) {
            on_done(error);
            return;
        }
        // copy() makes an image with pixels of its own, so this branch does not depend on the grab
        // staying unchanged.
        image = grab.image.copy(*region);
    } else {
        image = grab.owned_image();  // the next grab may come while the file is written
    }
    write_image_file_in_background(image, path, load_settings(nullptr, SecretReading::Later), hotkey_bridge_.get(),
                                   [on_done](QObject*, const QString& error) { on_done(error); });
}

void TrayController::capture_fullscreen() {
    end_region_capture();
    // The 150 ms let the tray menu, or the overlay hidden just above, leave the screen before it
    // is grabbed. The grab itself is in do_fullscreen(), which the countdown calls directly
    // because it has already waited.
    QTimer::singleShot(kFullscreenDelayMs, hotkey_bridge_.get(), [this] { do_fullscreen(); });
}

void TrayController::do_fullscreen() {
    with_desktop([this](const DesktopGrab& grab) {
        // A full-screen picture is never uploaded on its own, whatever an earlier cancelled upload
        // capture left in the flag.
        auto_upload_ = false;
        QPixmap shot = QPixmap::fromImage(grab.owned_image());
        // With a ratio of 1 the logical size equals the pixel size: a 3840 x 2160 grab is handled
        // as 3840 x 2160 on a scaled display too.
        shot.setDevicePixelRatio(1.0);
        warm_.touch();
        open_editor(shot);
    });
}

void TrayController::capture_window() {
    const bool ended = end_region_capture();
    // After the tray menu (or the overlay) has closed, like the full-screen capture.
    QTimer::singleShot(kFullscreenDelayMs, hotkey_bridge_.get(),
                       [this, ended] { capture_focused_window(ended ? kFocusChecks : 0); });
}

void TrayController::capture_focused_window(int checks_left) {
    // Asked before the grab: where there is no answer (Wayland) nothing is grabbed in vain.
    QString error;
    bool own = false;
    // Gives the frame, or else an error text and whether one of this program's own windows has the
    // focus. That last case alone is worth another try.
    const std::optional<QRect> frame = active_window_frame(&error, &own);
    // Each retry carries one check less, so the chain of timers ends. At zero, a focus that is
    // still on an own window falls through to the warning below.
    if (!frame && own && checks_left > 0) {
        // The overlay this capture closed still has the focus; the window manager gives it back
        // to the window the user worked in.
        QTimer::singleShot(kFocusCheckMs, hotkey_bridge_.get(),
                           [this, checks_left] { capture_focused_window(checks_left - 1); });
        return;
    }
    if (!frame) {
        qCWarning(lcApp).noquote() << "Active window capture:" << error;
        tell_user(QStringLiteral("Capture Active Window"), error, QSystemTrayIcon::Warning, kCaptureWarningMs);
        return;
    }
    // The frame is fixed before the grab, so the desktop's bounds are not needed here;
    // capture_part() clips it to them.
    capture_part([frame](const QRect&) { return *frame; });
}

void TrayController::capture_last_region() {
    // With no region chosen so far there is nothing to repeat, so the user is asked to choose one.
    if (!last_region_) {
        capture_region();
        return;
    }
    end_region_capture();
    QTimer::singleShot(kFullscreenDelayMs, hotkey_bridge_.get(), [this] {
        capture_part([this](const QRect& desktop) {
            // A partial overlap is enough, since capture_part() cuts off what lies outside. With
            // no overlap, the new choice is put off to the event loop so that the handling of this
            // grab finishes first, and the empty rectangle makes capture_part() stop without
            // opening an editor.
            if (last_region_->intersects(desktop))
                return *last_region_;
            // The desktop shrank since: choose again.
            QTimer::singleShot(0, hotkey_bridge_.get(), [this] { capture_region(); });
            return QRect();
        });
    });
}

void TrayController::capture_part(std::function<QRect(const QRect& desktop)> rect) {
    auto_upload_ = false;
    // `rect` is asked only when the grab is there, with the bounds of the actual image, so it can
    // decide by the desktop as it is now.
    with_desktop([this, rect](const DesktopGrab& grab) {
        warm_.touch();
        // Clipped to the image: a window at -100,50 of 800 x 600 that hangs over the left edge
        // gives 0,50 and 700 x 600. Without this the picture would have an empty strip 100 pixels
        // wide.
        const QRect part = rect(grab.image.rect()).intersected(grab.image.rect());
        if (part.isEmpty())
            return;
        QPixmap shot = QPixmap::fromImage(grab.image.copy(part));
        shot.setDevicePixelRatio(1.0);
        open_editor(shot);
    });
}

void TrayController::capture_after_delay(CaptureAction action, int seconds) {
    auto* countdown = new CountdownWindow(seconds);
    // The action is captured by value, since this runs seconds after capture_after_delay() has
    // returned.
    QObject::connect(countdown, &CountdownWindow::finished, hotkey_bridge_.get(), [this, action] {
        // A region capture begun during the countdown ends: its overlay would hide the desktop.
        end_region_capture();
        // The countdown is hidden; give the X server (and a compositor) a moment to drop it.
        QTimer::singleShot(kFullscreenDelayMs, hotkey_bridge_.get(), [this, action] {
            // Every action is named, without a default, so that a new one has to be sorted here
            // into offered or not. The menu offers Region and Full Screen; Window can come from
            // other callers.
            switch (action) {
            case CaptureAction::Region:
                return capture_region();
            case CaptureAction::Fullscreen:
                return do_fullscreen();  // the countdown has given the menu its time to close
            case CaptureAction::Window:
                return capture_window();
            case CaptureAction::UploadRegion:
            case CaptureAction::LastRegion:
            case CaptureAction::Scroll:
                // Not offered after a countdown.
                return;
            }
        });
    });
    countdown->start();
}

EditorWindow* TrayController::add_editor(const QPixmap& picture) {
    auto* window = new EditorWindow(picture);
    // The window has no parent, and editors_ keeps bare pointers. This connection takes the entry
    // out when the window is destroyed, so the list does not keep a dangling address.
    QObject::connect(window, &QObject::destroyed, hotkey_bridge_.get(), [this, window] { remove(window); });
    QObject::connect(window, &EditorWindow::files_dropped, hotkey_bridge_.get(),
                     [this](const QStringList& paths) { open_files(paths); });
    editors_.append(window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TrayController::open_editor(const QPixmap& screenshot) {
    // Meant for fresh captures. Pictures from files and from the clipboard go through
    // open_contents() instead, and so are neither copied automatically nor uploaded.
    EditorWindow* window = add_editor(screenshot);

    if (read_preferences(load_settings(nullptr, SecretReading::Later)).auto_copy_screenshot) {
        // Put off until control is back in the event loop, so converting the picture does not hold
        // up the opening of the editor. The lambda keeps its own QPixmap, which shares the pixels
        // cheaply. Format_RGB32 has no alpha channel, so what is pasted is opaque.
        QTimer::singleShot(0, hotkey_bridge_.get(), [screenshot] {
            QGuiApplication::clipboard()->setImage(screenshot.toImage().convertToFormat(QImage::Format_RGB32));
        });
    }
    // The flag serves one picture: it is cleared before the upload is scheduled, so the next
    // editor does not inherit it.
    if (auto_upload_) {
        auto_upload_ = false;
        // The window is the timer's context, so an editor closed within the 200 ms cancels its
        // upload and the pointer is not used after deletion.
        QTimer::singleShot(kAutoUploadDelayMs, window, [window] { window->upload(); });
    }
}

// Reached from the selector's cancelled signal and from end_region_capture(), so both ways of
// ending a selection leave the same state.
void TrayController::on_cancel() {
    // The overlays stay, hidden, for the next capture.
    if (RegionSelector* shown = warm_.selector())
        shown->hide();
    warm_.touch();
}

void TrayController::remove(EditorWindow* editor) {
    // Compares addresses only: the window is already gone when this runs.
    editors_.removeAll(editor);
}

namespace {

// One dialog of a kind at a time: made by `make` when there is none, else brought forward.  It is
// shown, never run, so nothing waits for it; it deletes itself when closed.
template <class Make>
void show_single(QPointer<QWidget>& slot, Make make) {
    // The slot is a QPointer, which turns null by itself when the closed dialog is deleted. The
    // next call then makes a new one instead of showing a deleted widget.
    if (!slot) {
        QWidget* dialog = make();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        slot = dialog;
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

}  // namespace

void TrayController::open_settings() {
    // Opened at once: the secrets fill in later.
    show_single(upload_settings_, [] { return new UploadConfigDialog(); });
}

void TrayController::open_preferences() {
    show_single(preferences_, [] { return new PreferencesDialog(); });
}

// ---------------------------------------------------------------- opening images

EditorWindow* TrayController::open_contents(const ImageFileContents& contents, const QString& name) {
    QPixmap picture = QPixmap::fromImage(contents.image);
    picture.setDevicePixelRatio(1.0);
    EditorWindow* window = add_editor(picture);
    // A picture without annotations and with the number still at 1 has nothing to restore. A
    // number other than 1 is handed over even when there are no annotations, so the counting goes
    // on from there.
    if (!contents.annotations.isEmpty() || contents.next_number != 1)
        window->load_annotations(contents.annotations, contents.next_number);
    if (!contents.notice.isEmpty())
        window->show_notice(name, contents.notice);
    return window;
}

void TrayController::open_files(const QStringList& paths) {
    // Shared with the callback, which runs once for a file and may do so after this function has
    // returned. The errors are collected until the last file: of three files with two unreadable,
    // one editor opens and one message lists two lines.
    auto errors = std::make_shared<QStringList>();
    read_image_files_in_background(
        paths, hotkey_bridge_.get(),
        [this, errors](QObject* receiver, const QString& path, const ImageFileContents& contents, bool last) {
            if (!receiver)
                return;  // the controller is gone
            if (!contents.ok()) {
                const QString error = contents.error.isEmpty()
                                          ? QStringLiteral("Cannot open %1: no picture in it").arg(path)
                                          : contents.error;
                // The message names the file even when the reader's error does not.
                errors->append(error.contains(QFileInfo(path).fileName()) ? error
                                                                          : path + QStringLiteral(": ") + error);
            } else {
                open_contents(contents, QFileInfo(path).fileName());
            }
            if (last && !errors->isEmpty())
                tell_open_errors(*errors);
        });
}

void TrayController::tell_open_errors(const QStringList& errors) {
    for (const QString& error : errors)
        qCWarning(lcApp).noquote() << error;
    // One message for the whole batch, one line for an error, with the title in the singular or
    // plural to match; the log gets each error separately.
    tell_user(errors.size() == 1 ? QStringLiteral("Cannot Open Image") : QStringLiteral("Cannot Open Images"),
              errors.join(QLatin1Char('\n')), QSystemTrayIcon::Warning, kOpenErrorMs);
}

void TrayController::edit_clipboard_image() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // PNG is tried before JPEG, and the first type that has bytes settles it: if those cannot be
    // decoded, the error is shown and the other type is not tried. The bytes are taken out now
    // because the clipboard's data may change while they are decoded.
    for (const char* type : kEncodedImageTypes) {
        const QByteArray bytes = mime ? mime->data(QLatin1String(type)) : QByteArray();
        if (bytes.isEmpty())
            continue;
        read_image_bytes_in_background(
            bytes, QStringLiteral("the clipboard image"), hotkey_bridge_.get(),
            [this](QObject* receiver, const QString&, const ImageFileContents& contents, bool) {
                if (!receiver)
                    return;
                if (contents.ok())
                    open_contents(contents, QStringLiteral("Clipboard Image"));
                else
                    tell_open_errors({contents.error.isEmpty() ? QStringLiteral("The clipboard image cannot be read")
                                                               : contents.error});
            });
        return;
    }
    // Reached when neither encoded type gave bytes. The image Qt converts itself is taken here on
    // the calling thread; with none, contents.image stays null and the user is told.
    ImageFileContents contents;
    if (mime && mime->hasImage())
        contents.image = qvariant_cast<QImage>(mime->imageData());
    if (contents.image.isNull()) {
        // The entry is greyed out without an image; the clipboard changed since the menu opened.
        tell_user(QStringLiteral("Edit Clipboard Image"), QStringLiteral("The clipboard holds no image"),
                  QSystemTrayIcon::Information, kOpenErrorMs);
        return;
    }
    open_contents(contents, QStringLiteral("Clipboard Image"));
}

void TrayController::open_image_dialog() {
    show_single(open_dialog_, [this] {
        // Runs only when no such dialog is open. The folder of the last choice is offered again,
        // unless nothing has been chosen yet or that folder no longer exists; then the Pictures
        // folder is used.
        QString folder = open_folder_;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        auto* dialog = new QFileDialog(nullptr, QStringLiteral("Open Image"), folder,
                                       QStringLiteral("Images (*.png *.jpg *.jpeg)"));
        dialog->setObjectName(QStringLiteral("open_image_dialog"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        // Shown, never run: the tray, the hotkeys and the editors go on meanwhile.
        dialog->setWindowModality(Qt::NonModal);
        QObject::connect(dialog, &QFileDialog::filesSelected, hotkey_bridge_.get(), [this](const QStringList& files) {
            if (files.isEmpty())
                return;
            // Keeps the directory without the file name, for the next opening: "/data/shots/a.png"
            // gives "/data/shots". The first file is enough, as the files picked in one go come
            // from one folder.
            open_folder_ = QFileInfo(files.first()).absolutePath();
            open_files(files);
        });
        return dialog;
    });
}

}  // namespace folvane
