// The program's look on every kind of window it shows, Qt's own dialogs included: each is
// rendered (grab()) with the application's theme, alone and inside the windows that carry the
// program's own style sheets, and its text and marks are measured on the pixels.
#include "common/contrast.h"
#include "common/readability.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <vector>

using namespace folvane;
using namespace folvane::test;

namespace {

// The windows of the program's own style sheets that Qt's dialogs open over.
enum class Host { None, SettingsDialog, EditorWindow, ColorPopup };

QWidget* make_host(Host host) {
    switch (host) {
    case Host::None:
        return nullptr;
    case Host::SettingsDialog: {
        auto* dialog = new QDialog;
        dialog->setStyleSheet(dark_style());
        return dialog;
    }
    case Host::EditorWindow: {
        auto* window = new QMainWindow;
        window->setStyleSheet(editor_window_style());
        return window;
    }
    case Host::ColorPopup: {
        auto* popup = new QFrame(nullptr, Qt::Popup);
        popup->setObjectName(QLatin1String(kColorPopupName));
        popup->setStyleSheet(color_popup_style());
        return popup;
    }
    }
    return nullptr;
}

QWidget* visible_top_level(const char* class_name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(class_name) && w->isVisible())
            return w;
    return nullptr;
}

// A form with every kind of input the program's dialogs use.
QWidget* make_form(QWidget* parent) {
    auto* form = new QDialog(parent);
    auto* layout = new QFormLayout(form);
    auto* off = new QCheckBox(QStringLiteral("Start Folvane at login"), form);
    auto* on = new QCheckBox(QStringLiteral("Copy the link after an upload"), form);
    on->setChecked(true);
    auto* spin = new QSpinBox(form);
    spin->setRange(50, 100);
    spin->setValue(92);
    spin->setSuffix(QStringLiteral("%"));
    auto* combo = new QComboBox(form);
    combo->addItems({QStringLiteral("PNG"), QStringLiteral("JPEG")});
    auto* edit = new QLineEdit(QStringLiteral("/home/user/Desktop"), form);
    auto* empty = new QLineEdit(form);
    empty->setPlaceholderText(QStringLiteral("https://files.example.org/"));
    layout->addRow(off);
    layout->addRow(on);
    layout->addRow(QStringLiteral("JPEG quality:"), spin);
    layout->addRow(QStringLiteral("Format:"), combo);
    layout->addRow(QStringLiteral("Save to:"), edit);
    layout->addRow(QStringLiteral("Public URL:"), empty);
    return form;
}

}  // namespace

class TestTheme : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QWidget>> owned_;
    std::unique_ptr<QSystemTrayIcon> tray_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        for (const char* name : {"shot 1.png", "shot 2.jpg", "notes.txt"}) {
            QFile f(folder_.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("Screenshots")));
    }

    void cleanup() {
        QToolTip::hideText();
        owned_.clear();
        tray_.reset();
    }

    void every_kind_is_dark_and_readable_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("host");
        const std::pair<const char*, Host> hosts[] = {{"alone", Host::None},
                                                      {"over a settings dialog", Host::SettingsDialog},
                                                      {"over an editor window", Host::EditorWindow}};
        for (const char* kind :
             {"message box", "input dialog", "colour dialog", "file dialog", "form", "combo box list", "menu"})
            for (const auto& [where, host] : hosts)
                QTest::addRow("%s %s", kind, where) << QString::fromLatin1(kind) << int(host);
        // The colour popup's "Custom..." dialog is its child.
        QTest::newRow("colour dialog over the colour popup") << "colour dialog" << int(Host::ColorPopup);
        QTest::newRow("toolbar menu") << "toolbar menu" << int(Host::None);
        QTest::newRow("tooltip") << "tooltip" << int(Host::None);
        QTest::newRow("tooltip over the toolbar") << "toolbar tooltip" << int(Host::None);
        // Qt draws the tray's balloon itself where the desktop has no notification service.
        QTest::newRow("tray balloon") << "tray balloon" << int(Host::None);
    }
    void every_kind_is_dark_and_readable() {
        QFETCH(QString, kind);
        QFETCH(int, host);
        QWidget* parent = make_host(Host(host));
        if (parent)
            owned_.emplace_back(parent);
        QWidget* shown = nullptr;
        if (kind == "message box") {
            shown =
                new QMessageBox(QMessageBox::Warning, QStringLiteral("Not Saved"),
                                QStringLiteral("The screenshot could not be saved.\n/proc/shot.png: Permission denied"),
                                QMessageBox::Ok | QMessageBox::Cancel, parent);
        } else if (kind == "input dialog") {
            auto* input = new QInputDialog(parent);
            input->setLabelText(QStringLiteral("Server name:"));
            input->setTextValue(QStringLiteral("My R2"));
            shown = input;
        } else if (kind == "colour dialog") {
            shown = new QColorDialog(QColor(255, 59, 48), parent);
        } else if (kind == "file dialog") {
            auto* files = new QFileDialog(parent, QStringLiteral("Save Screenshot"), folder_.path(),
                                          QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
            files->setOption(QFileDialog::DontUseNativeDialog);
            files->setAcceptMode(QFileDialog::AcceptSave);
            files->selectFile(QStringLiteral("Folvane 2026-01-02 10.11.12.png"));
            shown = files;
        } else if (kind == "form") {
            shown = make_form(parent);
        } else if (kind == "combo box list") {
            auto* form = new QWidget(parent, Qt::Window);
            auto* combo = new QComboBox(form);
            combo->addItems({QStringLiteral("SFTP"), QStringLiteral("FTP / FTPS"), QStringLiteral("S3-compatible"),
                             QStringLiteral("HTTP")});
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            combo->showPopup();
            shown = visible_top_level("QComboBoxPrivateContainer");
            QVERIFY(shown);
        } else if (kind == "menu" || kind == "toolbar menu") {
            auto* menu = new QMenu(parent);
            if (kind == "toolbar menu")
                menu->setStyleSheet(toolbar_menu_style());
            menu->addAction(QStringLiteral("Capture Region\tCtrl+Alt+5"));
            menu->addAction(QStringLiteral("Capture Full Screen\tCtrl+Alt+6"));
            menu->addSeparator();
            menu->addMenu(QStringLiteral("Recent Uploads"))->addAction(QStringLiteral("https://files.test/a.png"));
            menu->addAction(QStringLiteral("Preferences..."));
            menu->popup(QPoint(50, 50));
            shown = menu;
        } else if (kind == "tooltip" || kind == "toolbar tooltip") {
            auto* bar = new QWidget;
            owned_.emplace_back(bar);
            if (kind == "toolbar tooltip")
                bar->setStyleSheet(toolbar_style());
            bar->resize(400, 44);
            bar->show();
            QVERIFY(QTest::qWaitForWindowExposed(bar));
            QToolTip::showText(bar->mapToGlobal(QPoint(20, 20)), QStringLiteral("Rectangle (R)"), bar);
            QTRY_VERIFY((shown = visible_top_level("QTipLabel")) != nullptr);
        } else if (kind == "tray balloon") {
            // The offscreen platform has no tray; the run on a desktop with a tray (openbox and
            // trayer) must show the balloon.
            if (!QSystemTrayIcon::isSystemTrayAvailable()) {
                QVERIFY2(!qEnvironmentVariableIsSet("FOLVANE_EXPECT_TRAY"), "no system tray on this desktop");
                QSKIP("this platform has no system tray (the run with a desktop shows the balloon)");
            }
            QPixmap icon(22, 22);
            icon.fill(Qt::blue);
            tray_ = std::make_unique<QSystemTrayIcon>(QIcon(icon));
            tray_->show();
            tray_->showMessage(QStringLiteral("Folvane is ready"),
                               QStringLiteral("Ctrl+Alt+5 captures a region, Ctrl+Alt+6 the full screen."),
                               QSystemTrayIcon::Information, 60000);
            QTRY_VERIFY((shown = visible_top_level("QBalloonTip")) != nullptr);
        }
        QVERIFY(shown);
        if (!parent && !shown->parent() && !shown->inherits("QTipLabel") && !shown->inherits("QBalloonTip") &&
            !shown->inherits("QComboBoxPrivateContainer"))
            owned_.emplace_back(shown);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCoreApplication::processEvents();

        const QImage look = shown->grab().toImage();
        // FOLVANE_SCREENSHOT_DIR set: a picture of each window, for looking at them.
        if (const QString dir = qEnvironmentVariable("FOLVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            look.save(dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
        const QColor background = background_of(look, look.rect());
        QVERIFY2(relative_luminance(background) < 0.05, qPrintable(background.name()));  // dark, as the program is
        const QStringList text = unreadable_text(shown);
        QVERIFY2(text.isEmpty(), qPrintable(text.join(QLatin1Char('\n'))));
        const QStringList marks = hidden_marks(shown);
        QVERIFY2(marks.isEmpty(), qPrintable(marks.join(QLatin1Char('\n'))));
        shown->hide();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    apply_theme(app);
    TestTheme test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_theme.moc"
