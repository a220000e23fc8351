// The command line as a pure function: every command with its options, and the mistakes that
// must be refused (with the text saying what is wrong) instead of being half understood.
#include "cli/command_line.h"

#include <QtTest>

using folvane::CliCommand;

Q_DECLARE_METATYPE(CliCommand::Kind)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CliCommand::Kind>("kind");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QRect>("region");  // null: no region
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("copy");
        const QStringList none;
        QTest::newRow("no arguments") << none << CliCommand::Tray << "" << QRect() << none << "" << false;
        QTest::newRow("help") << QStringList{"--help"} << CliCommand::Help << "" << QRect() << none << "" << false;
        QTest::newRow("-h") << QStringList{"-h"} << CliCommand::Help << "" << QRect() << none << "" << false;
        QTest::newRow("help wins over a command")
            << QStringList{"capture", "--help"} << CliCommand::Help << "" << QRect() << none << "" << false;
        QTest::newRow("version") << QStringList{"--version"} << CliCommand::Version << "" << QRect() << none << ""
                                 << false;
        QTest::newRow("region") << QStringList{"region"} << CliCommand::Region << "" << QRect() << none << "" << false;
        QTest::newRow("fullscreen") << QStringList{"fullscreen"} << CliCommand::Fullscreen << "" << QRect() << none
                                    << "" << false;
        QTest::newRow("upload-region") << QStringList{"upload-region"} << CliCommand::UploadRegion << "" << QRect()
                                       << none << "" << false;
        QTest::newRow("window") << QStringList{"window"} << CliCommand::Window << "" << QRect() << none << "" << false;
        QTest::newRow("last-region") << QStringList{"last-region"} << CliCommand::LastRegion << "" << QRect() << none
                                     << "" << false;
        QTest::newRow("scroll") << QStringList{"scroll"} << CliCommand::Scroll << "" << QRect() << none << "" << false;
        QTest::newRow("capture -o") << QStringList{"capture", "-o", "a.png"} << CliCommand::Capture << "a.png"
                                    << QRect() << none << "" << false;
        QTest::newRow("capture --output=") << QStringList{"capture", "--output=b c.jpg"} << CliCommand::Capture
                                           << "b c.jpg" << QRect() << none << "" << false;
        QTest::newRow("capture with region first")
            << QStringList{"capture", "--region", "0,0,1,1", "-o", "x.png"} << CliCommand::Capture << "x.png"
            << QRect(0, 0, 1, 1) << none << "" << false;
        QTest::newRow("region with spaces")
            << QStringList{"capture", "-o", "x.png", "--region= 10, 20 ,30,40"} << CliCommand::Capture << "x.png"
            << QRect(10, 20, 30, 40) << none << "" << false;
        QTest::newRow("upload one file") << QStringList{"upload", "a.png"} << CliCommand::Upload << "" << QRect()
                                         << QStringList{"a.png"} << "" << false;
        QTest::newRow("upload keeps the order")
            << QStringList{"upload", "b.png", "--copy", "a.jpg", "--server", "R2"} << CliCommand::Upload << ""
            << QRect() << QStringList{"b.png", "a.jpg"} << "R2" << true;
        QTest::newRow("file name after --") << QStringList{"upload", "--", "--copy"} << CliCommand::Upload << ""
                                            << QRect() << QStringList{"--copy"} << "" << false;
        QTest::newRow("edit several files, in order, names with spaces")
            << QStringList{"edit", "b c.png", "/tmp/a.jpg", "-", "a.jpeg"} << CliCommand::Edit << "" << QRect()
            << QStringList{"b c.png", "/tmp/a.jpg", "-", "a.jpeg"} << "" << false;
        QTest::newRow("edit file named like an option after --")
            << QStringList{"edit", "--", "--copy", "-o"} << CliCommand::Edit << "" << QRect()
            << QStringList{"--copy", "-o"} << "" << false;
        QTest::newRow("import-uploader") << QStringList{"import-uploader", "a b.sxcu"} << CliCommand::ImportUploader
                                         << "" << QRect() << QStringList{"a b.sxcu"} << "" << false;
        // Qt's own options are Qt's: the tray program starts with them, and they go with any
        // command (Qt takes them from argv when the application object is made).
        QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << CliCommand::Tray << "" << QRect() << none
                                   << "" << false;
        QTest::newRow("--platform") << QStringList{"--platform", "xcb"} << CliCommand::Tray << "" << QRect() << none
                                    << "" << false;
        QTest::newRow("-display") << QStringList{"-display", ":5"} << CliCommand::Tray << "" << QRect() << none << ""
                                  << false;
        QTest::newRow("Finder's -psn_") << QStringList{"-psn_0_12345"} << CliCommand::Tray << "" << QRect() << none
                                        << "" << false;
        QTest::newRow("-style= and -reverse")
            << QStringList{"-style=fusion", "-reverse"} << CliCommand::Tray << "" << QRect() << none << "" << false;
        QTest::newRow("capture with -platform after its options")
            << QStringList{"capture", "-o", "x.png", "-platform", "offscreen"} << CliCommand::Capture << "x.png"
            << QRect() << none << "" << false;
        QTest::newRow("region with -display first")
            << QStringList{"-display", ":3", "region"} << CliCommand::Region << "" << QRect() << none << "" << false;
        QTest::newRow("Qt option's name after -- is a file")
            << QStringList{"upload", "--", "-platform", "a.png"} << CliCommand::Upload << "" << QRect()
            << QStringList{"-platform", "a.png"} << "" << false;
    }
    void commands() {
        QFETCH(QStringList, args);
        QFETCH(CliCommand::Kind, kind);
        QFETCH(QString, output);
        QFETCH(QRect, region);
        QFETCH(QStringList, files);
        QFETCH(QString, server);
        QFETCH(bool, copy);
        const CliCommand c = folvane::parse_command_line(QStringList{"folvane"} + args);
        QVERIFY2(c.kind == kind, qPrintable(c.error));
        QCOMPARE(c.output, output);
        QCOMPARE(c.region.has_value(), !region.isNull());
        if (c.region)
            QCOMPARE(*c.region, region);
        QCOMPARE(c.files, files);
        QCOMPARE(c.server, server);
        QCOMPARE(c.copy, copy);
    }

    void mistakes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");  // a part of the error text
        QTest::newRow("unknown command") << QStringList{"shoot"} << "Unknown command: shoot";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "frobnicate";
        QTest::newRow("unknown option beside Qt's")
            << QStringList{"-platform", "offscreen", "--frobnicate"} << "frobnicate";
        QTest::newRow("Qt option without its value") << QStringList{"region", "-platform"} << "-platform needs a value";
        QTest::newRow("a Qt option's name as a command") << QStringList{"platform"} << "Unknown command: platform";
        QTest::newRow("two commands") << QStringList{"region", "fullscreen"} << "Unexpected argument: fullscreen";
        QTest::newRow("capture without -o") << QStringList{"capture"} << "-o FILE";
        QTest::newRow("capture with empty -o") << QStringList{"capture", "-o", ""} << "-o FILE";
        QTest::newRow("-o without a value") << QStringList{"capture", "-o"} << "value";
        QTest::newRow("-o twice") << QStringList{"capture", "-o", "a.png", "-o", "b.png"} << "more than once";
        QTest::newRow("capture with a stray file")
            << QStringList{"capture", "-o", "a.png", "b.png"} << "Unexpected argument: b.png";
        QTest::newRow("region with three numbers")
            << QStringList{"capture", "-o", "a.png", "--region", "1,2,3"} << "X,Y,W,H";
        QTest::newRow("region with zero width")
            << QStringList{"capture", "-o", "a.png", "--region", "1,2,0,4"} << "X,Y,W,H";
        QTest::newRow("region at negative x")
            << QStringList{"capture", "-o", "a.png", "--region=-1,2,3,4"} << "X,Y,W,H";
        QTest::newRow("region with a fraction")
            << QStringList{"capture", "-o", "a.png", "--region", "1.5,2,3,4"} << "X,Y,W,H";
        QTest::newRow("region past the integer range")
            << QStringList{"capture", "-o", "a.png", "--region", "2147483000,0,1000,1"} << "X,Y,W,H";
        QTest::newRow("--region on upload")
            << QStringList{"upload", "a.png", "--region", "0,0,1,1"} << "--region only goes with the capture command";
        QTest::newRow("-o on the tray") << QStringList{"-o", "a.png"} << "-o only goes with the capture command";
        QTest::newRow("--server on capture")
            << QStringList{"capture", "-o", "a.png", "--server", "x"} << "--server only goes with the upload command";
        QTest::newRow("--copy on region") << QStringList{"region", "--copy"} << "--copy only goes with the upload";
        QTest::newRow("upload without files") << QStringList{"upload"} << "at least one file";
        QTest::newRow("import-uploader without a file") << QStringList{"import-uploader"} << "needs one .sxcu file";
        QTest::newRow("import-uploader with two files")
            << QStringList{"import-uploader", "a.sxcu", "b.sxcu"} << "needs one .sxcu file";
        QTest::newRow("--server on import-uploader")
            << QStringList{"import-uploader", "a.sxcu", "--server", "x"} << "--server only goes with the upload";
        QTest::newRow("edit without files") << QStringList{"edit"} << "edit needs at least one file";
        QTest::newRow("edit with an empty name") << QStringList{"edit", "a.png", ""} << "edit: empty file name";
        QTest::newRow("--copy on edit") << QStringList{"edit", "a.png", "--copy"} << "--copy only goes with the upload";
        QTest::newRow("--delay on edit") << QStringList{"edit", "a.png", "--delay", "3"} << "--delay only goes";
        QTest::newRow("upload with only options") << QStringList{"upload", "--copy"} << "at least one file";
        QTest::newRow("upload with an empty server") << QStringList{"upload", "a.png", "--server="} << "--server needs";
        QTest::newRow("--delay on upload-region")
            << QStringList{"upload-region", "--delay", "3"} << "--delay only goes with the region, fullscreen";
        QTest::newRow("--delay on last-region") << QStringList{"last-region", "--delay=3"} << "--delay only goes";
        QTest::newRow("--delay without a command") << QStringList{"--delay", "3"} << "--delay only goes";
        QTest::newRow("--delay negative") << QStringList{"region", "--delay=-1"} << "whole seconds from 0 to 600";
        QTest::newRow("--delay too long") << QStringList{"region", "--delay", "601"} << "whole seconds";
        QTest::newRow("--delay fraction") << QStringList{"fullscreen", "--delay", "1.5"} << "(got \"1.5\")";
        QTest::newRow("--delay word") << QStringList{"window", "--delay", "soon"} << "whole seconds";
        QTest::newRow("--delay twice") << QStringList{"region", "--delay", "1", "--delay", "2"} << "more than once";
        QTest::newRow("--delay without a value") << QStringList{"region", "--delay"} << "value";
    }
    void mistakes() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const CliCommand c = folvane::parse_command_line(QStringList{"folvane"} + args);
        QCOMPARE(c.kind, CliCommand::Invalid);
        QVERIFY2(c.error.contains(error), qPrintable(c.error));
        QVERIFY(!c.error.contains(QLatin1Char('\n')));
    }

    void delays_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CliCommand::Kind>("kind");
        QTest::addColumn<int>("delay");
        QTest::newRow("region without") << QStringList{"region"} << CliCommand::Region << 0;
        QTest::newRow("region") << QStringList{"region", "--delay", "3"} << CliCommand::Region << 3;
        QTest::newRow("option first") << QStringList{"--delay=10", "fullscreen"} << CliCommand::Fullscreen << 10;
        QTest::newRow("window, longest") << QStringList{"window", "--delay", "600"} << CliCommand::Window << 600;
        QTest::newRow("zero is at once") << QStringList{"region", "--delay", "0"} << CliCommand::Region << 0;
    }
    void delays() {
        QFETCH(QStringList, args);
        QFETCH(CliCommand::Kind, kind);
        QFETCH(int, delay);
        const CliCommand c = folvane::parse_command_line(QStringList{"folvane"} + args);
        QVERIFY2(c.kind == kind, qPrintable(c.error));
        QCOMPARE(c.delay_s, delay);
    }

    // -display names the display for this process and for the tray program it talks to.
    void display_option_is_kept() {
        QCOMPARE(folvane::parse_command_line({"folvane", "region", "--display", "localhost:10.0"}).display,
                 QStringLiteral("localhost:10.0"));
        QCOMPARE(folvane::parse_command_line({"folvane", "-platform", "xcb"}).display, QString());
    }

    // Qt's options are kept, with their values and in their order, for a tray program that the
    // command starts; -platform also names the platform Qt loads.  What belongs to this process
    // alone (macOS's process serial number, a debugger's port) is not passed on.
    void qt_options_are_kept_for_the_tray_program_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("qt_options");
        QTest::addColumn<QString>("platform");
        QTest::newRow("none") << QStringList{"region"} << QStringList{} << "";
        QTest::newRow("-platform before the command")
            << QStringList{"-platform", "offscreen", "region"} << QStringList{"-platform", "offscreen"} << "offscreen";
        QTest::newRow("after the command, with two dashes")
            << QStringList{"fullscreen", "--platform", "xcb", "-style", "Fusion"}
            << QStringList{"--platform", "xcb", "-style", "Fusion"} << "xcb";
        QTest::newRow("flags and glued values") << QStringList{"-reverse", "window", "-stylesheet=a.qss"}
                                                << QStringList{"-reverse", "-stylesheet=a.qss"} << "";
        QTest::newRow("this process's own")
            << QStringList{"-psn_0_12345", "-qmljsdebugger=port:3768", "region"} << QStringList{} << "";
        QTest::newRow("after --, a file name") << QStringList{"upload", "--", "-platform"} << QStringList{} << "";
    }
    void qt_options_are_kept_for_the_tray_program() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, qt_options);
        QFETCH(QString, platform);
        const CliCommand c = folvane::parse_command_line(QStringList{"folvane"} + args);
        QVERIFY2(c.kind != CliCommand::Invalid, qPrintable(c.error));
        QCOMPARE(c.qt_options, qt_options);
        QCOMPARE(c.platform, platform);
    }

    void version_and_help_texts() {
        QCOMPARE(folvane::cli_version_text(), QStringLiteral("Folvane 1.4.0"));
        const QString help = folvane::cli_help_text();
        for (const char* word :
             {"region", "fullscreen", "upload-region", "capture", "upload", "--server", "--copy", "--region X,Y,W,H",
              "-o FILE", "--version", "--help", "import-uploader FILE.sxcu", "edit FILE..."})
            QVERIFY2(help.contains(QLatin1String(word)), word);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
