// The pure rules behind the instance socket and the upload command: which request lines the
// running program acts on, which server a name picks, which files may be uploaded and how, and
// the progress bar's line, and how `edit` hands its files over.
#include "cli/edit_command.h"
#include "cli/upload_command.h"
#include "instance/instance_client.h"
#include "instance/instance_protocol.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using folvane::InstanceRequest;

// The tables below carry this enum in a column, and QFETCH takes it back out of a QVariant, so
// Qt's meta type system has to know it. The macro has to stay outside any namespace.
Q_DECLARE_METATYPE(InstanceRequest::Kind)

namespace {

// Gives the bytes of a small red picture in the named format. A format Qt cannot write leaves the
// array empty, so a row that expects an image would then fail.
QByteArray encoded(const char* format) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into the array it points to, so the array is declared first and
    // outlives it. Nothing is held back, and the bytes are complete as soon as save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A photo-like picture large enough that its encoding is far longer than the window the end
// marker is looked for in.
QByteArray encoded_large(const char* format, QSize size = QSize(300, 200)) {
    QImage image(size, QImage::Format_RGB32);
    // Colours jump from pixel to pixel, which keeps the encoders from shrinking the picture to
    // almost nothing, and the formula gives the same picture on every run. Pixel (10, 20) gets red
    // (370 + 220) % 256 = 78, green 200 and blue 10 ^ 20 = 30.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The whole body as the backends would send it.
QByteArray body_bytes(const folvane::UploadBody& body) {
    // The array can start uninitialized because it is returned only after read_at has reported
    // that it filled the whole size.
    QByteArray bytes(body.size(), Qt::Uninitialized);
    QString error;
    // A failed or short read comes back as text instead of the content. The caller's comparison
    // then fails and prints the reason, so this helper needs no error channel of its own.
    if (body.read_at(0, bytes.data(), bytes.size(), &error) != bytes.size())
        return QByteArray("unreadable: ") + error.toUtf8();
    return bytes;
}

}  // namespace

// Qt Test runs each private slot as a test, in the order written. A slot whose name ends in _data
// is not a test itself: it fills the table for the slot of the same name, which then runs once per
// row, with init of its local variables each time. A new case is therefore usually one more row,
// and the row's name is what a failure prints.
class TestCliRules : public QObject {
    Q_OBJECT

private slots:
    // A refused line is expected as Unknown with an empty value and a delay of 0. The parser must
    // therefore leave both fields untouched when it gives up half way, as on "delay 601 region".
    void instance_messages_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<InstanceRequest::Kind>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("delay");
        QTest::newRow("region") << QByteArray("region") << InstanceRequest::Action << "region" << 0;
        QTest::newRow("fullscreen") << QByteArray("fullscreen") << InstanceRequest::Action << "fullscreen" << 0;
        QTest::newRow("upload_region") << QByteArray("upload_region") << InstanceRequest::Action << "upload_region"
                                       << 0;
        QTest::newRow("command spelling is not an action")
            << QByteArray("upload-region") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("case matters") << QByteArray("Region") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("trailing text") << QByteArray("region now") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("empty") << QByteArray() << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("copy") << QByteArray("copy https://x.test/fv_a.png") << InstanceRequest::Copy
                              << "https://x.test/fv_a.png" << 0;
        // The two bytes c3 a4 are one character in UTF-8. The payload is everything after the
        // first space, so the later spaces belong to the text and do not split it.
        QTest::newRow("copy keeps UTF-8 and spaces")
            << QByteArray("copy a b \xc3\xa4") << InstanceRequest::Copy << QString::fromUtf8("a b \xc3\xa4") << 0;
        QTest::newRow("copy of nothing") << QByteArray("copy ") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("copy with a control character")
            << QByteArray("copy a\tb") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("copy with escape") << QByteArray("copy \x1b[2J") << InstanceRequest::Unknown << "" << 0;
        // The byte c3 announces a second byte in the range 80 to bf, and "(" is 28. The whole
        // request is refused rather than copied with a replacement character in it.
        QTest::newRow("copy of broken UTF-8") << QByteArray("copy \xc3(") << InstanceRequest::Unknown << "" << 0;
        // The tray program writes only the clean absolute path the command resolved.
        QTest::newRow("capture the desktop")
            << QByteArray("capture_file - /tmp/a b.png") << InstanceRequest::CaptureFile << "/tmp/a b.png" << 0;
        // An origin may be negative, as -20 here. The region has to survive parsing exactly,
        // because the test writes the line again from the parsed region and path and compares it
        // with the original.
        QTest::newRow("capture a region")
            << QByteArray("capture_file 10,-20,30,40 /tmp/x.jpg") << InstanceRequest::CaptureFile << "/tmp/x.jpg" << 0;
        QTest::newRow("capture to a relative path")
            << QByteArray("capture_file - shot.png") << InstanceRequest::Unknown << "" << 0;
        // The path is refused, not tidied: cleaning it would give /etc/x.png, a valid absolute
        // path, and the request would go through.
        QTest::newRow("capture through ..")
            << QByteArray("capture_file - /tmp/../etc/x.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("capture through .")
            << QByteArray("capture_file - /tmp/./x.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("capture through //")
            << QByteArray("capture_file - /tmp//x.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("capture without a path") << QByteArray("capture_file -") << InstanceRequest::Unknown << "" << 0;
        // Four numbers are not enough for a region: the 0 in third place leaves it without any
        // area, so nothing could be captured.
        QTest::newRow("capture of an empty region")
            << QByteArray("capture_file 0,0,0,5 /tmp/x.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("capture of a malformed region")
            << QByteArray("capture_file 1,2,3 /tmp/x.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("capture to a path with a control character")
            << QByteArray("capture_file - /tmp/a\rb.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("window") << QByteArray("window") << InstanceRequest::Action << "window" << 0;
        QTest::newRow("last_region") << QByteArray("last_region") << InstanceRequest::Action << "last_region" << 0;
        QTest::newRow("delay region") << QByteArray("delay 5 region") << InstanceRequest::Action << "region" << 5;
        // The longest delay accepted is 600 and the shortest tested is 1; the rows with 601 and 0
        // sit just outside these bounds and are refused.
        QTest::newRow("delay fullscreen, longest")
            << QByteArray("delay 600 fullscreen") << InstanceRequest::Action << "fullscreen" << 600;
        QTest::newRow("delay window") << QByteArray("delay 1 window") << InstanceRequest::Action << "window" << 1;
        QTest::newRow("delay too long") << QByteArray("delay 601 region") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("delay of zero") << QByteArray("delay 0 region") << InstanceRequest::Unknown << "" << 0;
        // An ordinary number conversion would read both "+5" and "05" as 5. The parser is
        // stricter, so that each delay has one spelling, the one action_message writes.
        QTest::newRow("delay with a sign") << QByteArray("delay +5 region") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("delay with a leading zero")
            << QByteArray("delay 05 region") << InstanceRequest::Unknown << "" << 0;
        // A word that is valid alone need not be valid after a delay: upload_region is an action
        // by itself, yet the delayed form is refused.
        QTest::newRow("delay of an upload")
            << QByteArray("delay 5 upload_region") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("delay without action") << QByteArray("delay 5") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("delay with two spaces") << QByteArray("delay  5 region") << InstanceRequest::Unknown << "" << 0;
        // Edit: the value column holds the files joined by "|".
        QTest::newRow("edit one") << QByteArray("edit /tmp/a%20b.png") << InstanceRequest::Edit << "/tmp/a b.png" << 0;
        // The line is split at its spaces first and each word decoded afterwards. That is why %20
        // or %0A can put a space or a line break into a name without starting another file or
        // another line.
        QTest::newRow("edit two in order")
            << QByteArray("edit /z.png /b%0Ac.jpg") << InstanceRequest::Edit << "/z.png|/b\nc.jpg" << 0;
        QTest::newRow("edit with lower-case hex")
            << QByteArray("edit /%c3%a4.png") << InstanceRequest::Edit << QString::fromUtf8("/\xc3\xa4.png") << 0;
        QTest::newRow("edit of nothing") << QByteArray("edit ") << InstanceRequest::Unknown << "" << 0;
        // One space separates two files. A second one leaves an empty word between them, and that
        // makes the whole line invalid instead of being skipped.
        QTest::newRow("edit with two spaces")
            << QByteArray("edit /a.png  /b.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("edit of a relative path") << QByteArray("edit a.png") << InstanceRequest::Unknown << "" << 0;
        // The two %2E decode to dots, so the check for ".." has to look at the decoded path. A
        // check of the raw line would see no dots here.
        QTest::newRow("edit through an encoded ..")
            << QByteArray("edit /tmp/%2E%2E/x.png") << InstanceRequest::Unknown << "" << 0;
        // The same character is accepted as %c3%a4 two groups of rows above. Only its raw bytes
        // are refused, as the request line itself must be plain ASCII.
        QTest::newRow("edit with a raw UTF-8 byte")
            << QByteArray("edit /\xc3\xa4.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("edit with a cut escape") << QByteArray("edit /a.png%2") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("edit with a bad escape") << QByteArray("edit /a%zz.png") << InstanceRequest::Unknown << "" << 0;
        // A NUL ends a string for the system's file calls, so a path holding one would name a
        // different, shorter file there.
        QTest::newRow("edit of an encoded NUL") << QByteArray("edit /a%00.png") << InstanceRequest::Unknown << "" << 0;
        QTest::newRow("edit of broken UTF-8") << QByteArray("edit /a%FF.png") << InstanceRequest::Unknown << "" << 0;
    }
    void instance_messages() {
        QFETCH(QByteArray, line);
        QFETCH(InstanceRequest::Kind, kind);
        QFETCH(QString, value);
        QFETCH(int, delay);
        const InstanceRequest r = folvane::parse_instance_message(line);
        // The kind is compared first because QCOMPARE leaves the function on failure. The branches
        // below then read only the fields that belong to the expected kind.
        QCOMPARE(r.kind, kind);
        QCOMPARE(r.delay_s, delay);
        if (kind == InstanceRequest::Action) {
            // The value column holds the action's word.
            QCOMPARE(QString::fromLatin1(folvane::capture_action_word(r.action)), value);
            // Writing the parsed action again must give the very line that was read, delay
            // included: "delay 5 region" parses to region and 5, and these two give "delay 5
            // region" back. Parser and writer cannot drift apart unnoticed.
            QCOMPARE(folvane::action_message(r.action, delay), line);
        } else if (kind == InstanceRequest::Edit) {
            // Joining turns the list into one string for the table. It is unambiguous because no
            // file name in the rows contains "|".
            QCOMPARE(r.files.join(QLatin1Char('|')), value);
        } else {
            QCOMPARE(r.value, value);
        }
        if (kind == InstanceRequest::Copy)
            QCOMPARE(folvane::parse_instance_message(folvane::copy_message(value)).value, value);
        if (kind == InstanceRequest::CaptureFile)
            QCOMPARE(folvane::capture_file_message(r.value, r.region), line);
    }

    // A text that would not arrive as one line is never written to the socket: its copy
    // request is empty, and sending one fails before anything reaches the instance.
    void unsendable_requests_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("line break") << "https://x.test/a\nok";
        QTest::newRow("carriage return") << "https://x.test/a\r";
        QTest::newRow("tab") << "https://x.test/\ta";
        // The NUL is joined on as a QChar, since a plain C string would end at it and the row
        // would test a harmless text.
        QTest::newRow("NUL") << QString(QStringLiteral("https://x.test/a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("DEL") << "https://x.test/a\x7f";
        QTest::newRow("C1 next line") << QString::fromUtf8("https://x.test/a\xc2\x85");
        // The literal is split in two because "b" is a hex digit: written in one piece, \xa8b
        // would be read as a single, too large escape.
        QTest::newRow("line separator") << QString::fromUtf8(
            "https://x.test/a\xe2\x80\xa8"
            "b");
    }
    void unsendable_requests() {
        QFETCH(QString, text);
        // An empty array is how copy_message says no; there is no separate error value.
        QCOMPARE(folvane::copy_message(text), QByteArray());
        QTemporaryDir dir;
        QLocalServer instance;
        // A real server listens here so that an attempt to connect would leave a trace. It lives
        // in a scratch folder and cannot meet the socket of a running program.
        QVERIFY(instance.listen(dir.filePath(QStringLiteral("s"))));
        // The text is tried bare and behind a hand-made "copy ", which goes round copy_message and
        // proves that the sending functions check for themselves. For the empty text only the
        // empty message is tried, as "copy " alone holds no control character.
        QList<QByteArray> messages = {text.toUtf8()};
        if (!text.isEmpty())
            messages.append("copy " + text.toUtf8());
        for (const QByteArray& message : std::as_const(messages)) {
            QVERIFY(!folvane::sendable_message(message));
            QString error;
            QCOMPARE(folvane::send_instance_message(instance.fullServerName(), message, &error, 2000),
                     folvane::Delivery::Failed);
            QVERIFY2(error.contains(QLatin1String("line break or another control character")), qPrintable(error));
            QString outcome;
            QCOMPARE(
                folvane::request_instance_outcome(instance.fullServerName(), message, &outcome, &error, 2000, 2000),
                folvane::Delivery::Failed);
            QVERIFY2(error.contains(QLatin1String("line break or another control character")), qPrintable(error));
            QVERIFY(folvane::deliver_to_instance(message).contains(QLatin1String("control character")));
        }
        // Nobody connected: nothing at all was written.
        QVERIFY(!instance.hasPendingConnections());
        // The check before this one sees only connections the server object has already taken in,
        // and no event loop runs here to do that. Waiting for 0 ms looks once at the listening
        // socket without delaying the test.
        QVERIFY(!instance.waitForNewConnection(0));
    }

    // The files of `folvane edit` travel percent-encoded, so that any file name stays one plain
    // line and arrives as it was.
    void edit_requests_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("plain") << QStringList{"/tmp/a.png"} << true;
        QTest::newRow("spaces") << QStringList{"/tmp/my shots/a  b .png"} << true;
        QTest::newRow("line break, tab, carriage return") << QStringList{"/tmp/a\nb\tc\r.png"} << true;
        QTest::newRow("unicode") << QStringList{QString::fromUtf8("/home/zo\xc3\xab/\xe5\x9b\xbe \xf0\x9f\x93\xb7.jpg")}
                                 << true;
        QTest::newRow("percent, plus, hash, question mark") << QStringList{"/tmp/100% + #1?.png"} << true;
        QTest::newRow("several, in order") << QStringList{"/b.png", "/a.png", "/c d.jpg"} << true;
        QTest::newRow("relative path") << QStringList{"shot.png"} << false;
        // One bad path spoils the whole request: the result is empty, and the good file beside it
        // is not sent either.
        QTest::newRow("one relative among absolute ones") << QStringList{"/a.png", "b.png"} << false;
        QTest::newRow("through ..") << QStringList{"/tmp/../x.png"} << false;
        QTest::newRow("NUL") << QStringList{QStringLiteral("/a") + QChar(0) + QStringLiteral(".png")} << false;
        QTest::newRow("no files") << QStringList{} << false;
        // The path has 4101 characters, too many for one line, and a file is not divided between
        // lines. The request is refused as a whole.
        QTest::newRow("longer than a request") << QStringList{"/" + QString(4100, QLatin1Char('x'))} << false;
        QStringList many;
        // Each path takes 213 or 214 bytes once its space has become %20, so the 40 together need
        // over 8500 and have to be spread over lines. The number at the end keeps names distinct
        // when the letters start over at the 27th.
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("/tmp/%1 %2.png").arg(QString(200, QLatin1Char('a' + i % 26))).arg(i);
        QTest::newRow("more than one request holds") << many << true;
    }
    void edit_requests() {
        QFETCH(QStringList, paths);
        QFETCH(bool, sendable);
        const QList<QByteArray> lines = folvane::edit_messages(paths);
        if (!sendable) {
            QCOMPARE(lines, QList<QByteArray>());
            return;
        }
        QStringList received;
        for (const QByteArray& line : lines) {
            QVERIFY(folvane::sendable_message(line));
            QVERIFY2(line.size() < folvane::kMaxInstanceMessage, qPrintable(QString::number(line.size())));
            // Where char is signed, bytes from 80 up are negative, so this comparison catches raw
            // UTF-8 as well as control characters.
            for (char c : line)
                QVERIFY(c > 0x20 || c == ' ');  // plain ASCII
            const InstanceRequest r = folvane::parse_instance_message(line);
            QCOMPARE(r.kind, InstanceRequest::Edit);
            received += r.files;
        }
        // The files of all lines are strung together in the order received, so this one comparison
        // covers lost, doubled, reordered and wrongly decoded names.
        QCOMPARE(received, paths);
        // As few lines as hold them: the next line's first file would not have fitted.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            // Skips the five characters of "edit " and takes the first file in its encoded form,
            // since that is the length that counts against the limit.
            const QByteArray next_word = lines[i + 1].mid(5).split(' ').first();
            // The 1 is the space that would have joined the file to this line. The last line is
            // left out of the loop because nothing follows it, and it may be nearly empty.
            QVERIFY(lines[i].size() + 1 + next_word.size() >= folvane::kMaxInstanceMessage);
        }
    }

    // The command makes the files absolute against its own working folder (the tray program
    // has another one), sends them in order, and names the ones it can see are missing.
    void edit_command_hands_over_absolute_files() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile existing(dir.filePath(QStringLiteral("a b.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(encoded("PNG"));
        existing.close();
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("folder"))));
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // The working folder belongs to the whole process, and a failing check returns early, so a
        // guard puts it back. It is declared after the temporary folder and thus runs first: the
        // process has left the folder before it is deleted.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(old); });
        // Read back instead of using dir.path(), because the two can differ when the temporary
        // folder is reached through a symbolic link.
        const QString here = QDir::currentPath();

        // The cleaning works on the text alone: "sub/../c.jpg" becomes c.jpg although there is no
        // folder "sub", and none of the files but the first exists. Order is kept.
        QCOMPARE(folvane::edit_paths({"a b.png", "sub/../c.jpg", "/abs/./d.png", "./e.jpeg"}),
                 (QStringList{here + "/a b.png", here + "/c.jpg", "/abs/d.png", here + "/e.jpeg"}));

        folvane::CliCommand command;
        command.kind = folvane::CliCommand::Edit;
        command.files = QStringList{"a b.png"};
        QList<QByteArray> sent;
        // Takes the place of the socket: it records each line and reports success, so the test
        // sees exactly what the command would send.
        const auto deliver = [&sent](const QByteArray& line, QString*) {
            sent << line;
            return folvane::Delivery::Delivered;
        };
        // The value is the command's exit status. An optional carries it, because "no program was
        // there" must stay distinct from every status.
        QCOMPARE(folvane::send_edit_requests(command, deliver), std::optional<int>(0));
        QCOMPARE(sent, QList<QByteArray>{"edit " + (here + "/a%20b.png").toUtf8()});

        // A missing file and a folder still go to the tray program (which names them), and the
        // command fails.
        sent.clear();
        command.files = QStringList{"missing.png", "a b.png", "folder"};
        // Status 1 comes from the command's own look at the files, as the delivery itself
        // succeeded. All three still travel in one line, in the order given.
        QCOMPARE(folvane::send_edit_requests(command, deliver), std::optional<int>(1));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(folvane::parse_instance_message(sent.first()).files,
                 (QStringList{here + "/missing.png", here + "/a b.png", here + "/folder"}));
        QCOMPARE(folvane::edit_file_problem(here + "/missing.png"), QStringLiteral("no such file"));
        QCOMPARE(folvane::edit_file_problem(here + "/folder"), QStringLiteral("is a folder"));
        // An empty string means the file has no problem.
        QCOMPARE(folvane::edit_file_problem(here + "/a b.png"), QString());

        // No tray program: nothing, for the caller to start one; a refusal: status 1.
        command.files = QStringList{"a b.png"};
        QCOMPARE(folvane::send_edit_requests(command,
                                             [](const QByteArray&, QString*) { return folvane::Delivery::NoInstance; }),
                 std::nullopt);
        QCOMPARE(folvane::send_edit_requests(command,
                                             [](const QByteArray&, QString* error) {
                                                 *error = QStringLiteral("busy");
                                                 // The text is written through the pointer, so
                                                 // send_edit_requests has to pass a valid one with
                                                 // each delivery.
                                                 return folvane::Delivery::Failed;
                                             }),
                 std::optional<int>(1));
    }

    void printable_message() {
        // Bytes that are not printable ASCII appear as \x and two lower-case hex digits. The byte
        // ff is shown as a byte, not decoded as text, so a broken message can still be printed on
        // one line.
        QCOMPARE(folvane::printable_message("ab\x01\n\xff"), QStringLiteral("ab\\x01\\x0a\\xff"));
        // A long message is cut to its first 60 characters, and the dots show that something was
        // left out.
        QCOMPARE(folvane::printable_message(QByteArray(100, 'x')), QString(60, QLatin1Char('x')) + "...");
    }

    // One instance per display: the socket's name carries the display, made safe for a file name.
    void socket_name_follows_the_display_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("name");
        QTest::newRow(":0") << ":0"
                            << ""
                            << "folvane-_0.socket";
        // The part after the dot is the screen number. Screens of one X server share an instance,
        // so :1.0 and :1.1 must give the same name.
        QTest::newRow(":1.0 is :1") << ":1.0"
                                    << ""
                                    << "folvane-_1.socket";
        QTest::newRow(":1.1 is :1") << ":1.1"
                                    << ""
                                    << "folvane-_1.socket";
        QTest::newRow("remote") << "localhost:10.0"
                                << ""
                                << "folvane-localhost_10.socket";
        QTest::newRow("wayland wins") << ":0"
                                      << "wayland-0"
                                      << "folvane-wayland-0.socket";
        QTest::newRow("absolute wayland socket") << ""
                                                 << "/run/user/1000/wayland-1"
                                                 << "folvane-_run_user_1000_wayland-1.socket";
        // Each character of "../../" becomes an underscore, which gives the six in a row. Without
        // slashes the name cannot leave its folder. The dots go too, while letters, digits and
        // hyphens stay.
        QTest::newRow("no way out of the folder") << "../../etc/x:0"
                                                  << ""
                                                  << "folvane-______etc_x_0.socket";
        QTest::newRow("dots only") << ".."
                                   << ""
                                   << "folvane-__.socket";
        QTest::newRow("line end and spaces") << ":0\n x"
                                             << ""
                                             << "folvane-_0__x.socket";
        QTest::newRow("no display") << ""
                                    << ""
                                    << "folvane.socket";
    }
    void socket_name_follows_the_display() {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, name);
        QCOMPARE(folvane::instance_socket_name(display, wayland), name);
    }

    // Both displays have 211 characters and differ in the last one alone. Simply cutting the name
    // at the end would give two displays the same socket, and leaving it long could exceed the
    // small limit the system sets on socket paths.
    void long_display_names_stay_short_and_distinct() {
        const QString a = folvane::instance_socket_name({}, "/" + QString(200, 'a') + "/wayland-0");
        const QString b = folvane::instance_socket_name({}, "/" + QString(200, 'a') + "/wayland-1");
        QVERIFY(a != b);
        QVERIFY2(a.size() <= 64, qPrintable(a));
        QVERIFY(a.startsWith("folvane-") && a.endsWith(".socket") && !a.contains('/'));
    }

    void socket_lives_in_the_runtime_folder() {
        // These changes last for the rest of the process. The Wayland variable has to go because
        // it would win over DISPLAY.
        qputenv("DISPLAY", ":7.0");
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(folvane::instance_socket_path(),
                 QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("folvane-_7.socket")));
    }

    void server_choice_data() {
        // An empty "asked" means that no server was named, so the active one is used.
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("found");  // the id, or "" for none
        QTest::addColumn<QString>("error");
        QTest::newRow("active") << "b"
                                << ""
                                << "b"
                                << "";
        QTest::newRow("active names nothing") << "gone"
                                              << ""
                                              << ""
                                              << "No active upload server";
        QTest::newRow("by id") << "b"
                               << "c"
                               << "c"
                               << "";
        QTest::newRow("by name") << "b"
                                 << "Work"
                                 << "c"
                                 << "";
        // "x" is the id of one server and the name of another, and the one with the name comes
        // first in the list. A single pass that took the first match of either kind would return
        // "y".
        QTest::newRow("an id wins over a name") << "b"
                                                << "x"
                                                << "x"
                                                << "";
        // A shared name is refused rather than settled by list order, and the message gives the
        // ids that would be unambiguous.
        QTest::newRow("name shared by two") << "b"
                                            << "Twin"
                                            << ""
                                            << "name one by its id: d, e";
        QTest::newRow("names are exact") << "b"
                                         << "work"
                                         << ""
                                         << "No upload server has the id or name \"work\"";
        QTest::newRow("unknown") << "b"
                                 << "zzz"
                                 << ""
                                 << "No upload server has the id or name \"zzz\"";
    }
    void server_choice() {
        QFETCH(QString, active);
        QFETCH(QString, asked);
        QFETCH(QString, found);
        QFETCH(QString, error);
        folvane::Settings settings = {{"upload_servers",
                                       {{{"id", "b"}, {"name", "Home"}},
                                        {{"id", "c"}, {"name", "Work"}},
                                        {{"id", "d"}, {"name", "Twin"}},
                                        {{"id", "e"}, {"name", "Twin"}},
                                        {{"id", "y"}, {"name", "x"}},
                                        {{"id", "x"}, {"name", "Other"}}}},
                                      {"active_server_id", active.toStdString()}};
        QString message;
        const folvane::ServerConfig* server = folvane::find_upload_server(settings, asked, &message);
        // No server found is a null pointer, turned into an empty string here to match the table's
        // "".
        QCOMPARE(server ? folvane::get_string(*server, "id") : QString(), found);
        if (!error.isEmpty())
            QVERIFY2(message.contains(error), qPrintable(message));
    }

    void upload_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("ext");  // "" when refused
        QTest::addColumn<QString>("error");
        QTest::newRow("png") << "a.png" << encoded("PNG") << "png"
                             << "";
        QTest::newRow("jpeg named .jpeg") << "a.jpeg" << encoded("JPEG") << "jpg"
                                          << "";
        QTest::newRow("content decides, not the name") << "a.png" << encoded("JPEG") << "jpg"
                                                       << "";
        QTest::newRow("png without extension") << "shot" << encoded("PNG") << "png"
                                               << "";
        QTest::newRow("bmp") << "a.bmp" << encoded("BMP") << ""
                             << "Not a PNG or JPEG image";
        QTest::newRow("text") << "a.png" << QByteArray("hello\n") << ""
                              << "Not a PNG or JPEG image";
        QTest::newRow("empty") << "a.png" << QByteArray() << ""
                               << "Not a PNG or JPEG image";
        // Spans several pieces of the search for the JPEG end marker.
        const QByteArray larger_jpeg = encoded_large("JPEG", QSize(900, 600));
        // Guards the test data itself: the file must be longer than 131072 bytes, or the rows
        // built from it would pass without crossing from one piece of the search to the next.
        QVERIFY(larger_jpeg.size() > 2 * 64 * 1024);
        // The first 8 bytes are the PNG signature, enough to recognise the format but with no
        // chunk behind it. The message must therefore speak of a cut, not of a wrong type.
        QTest::newRow("png signature alone") << "a.png" << encoded("PNG").left(8) << ""
                                             << "The PNG image is cut short";
        // IEND is 12 bytes long: a length, the type and a checksum of 4 bytes each, with no data.
        // Taking off 12 removes exactly this chunk; taking off 1, in the next row, leaves its
        // checksum incomplete.
        QTest::newRow("png cut before IEND") << "a.png" << encoded("PNG").chopped(12) << ""
                                             << "The PNG image is cut short";
        QTest::newRow("png cut inside IEND") << "a.png" << encoded("PNG").chopped(1) << ""
                                             << "The PNG image is cut short";
        QTest::newRow("png with a little appended") << "a.png" << encoded("PNG") + QByteArray(100, '\0') << "png"
                                                    << "";
        // What other programs append after the end (cameras add megabytes after a JPEG's) is no cut.
        QTest::newRow("png with much appended") << "a.png" << encoded("PNG") + QByteArray(300000, 'x') << "png"
                                                << "";
        // The cut takes IEND and part of the image data with it. It needs a picture that encodes
        // to more than 20000 bytes, which is why the large one is used.
        QTest::newRow("png with a chunk cut short") << "a.png" << encoded_large("PNG").chopped(20000) << ""
                                                    << "The PNG image is cut short";
        QTest::newRow("jpeg with much appended") << "a.jpg" << encoded("JPEG") + QByteArray(300000, 'x') << "jpg"
                                                 << "";
        QTest::newRow("large jpeg with much appended") << "a.jpg" << larger_jpeg + QByteArray(300000, 'x') << "jpg"
                                                       << "";
        // The last two bytes are the end marker, ff d9. The rest is a complete picture, so its
        // absence is the one sign of the cut.
        QTest::newRow("jpeg cut short") << "a.jpg" << encoded("JPEG").chopped(2) << ""
                                        << "The JPEG image is cut short";
        QTest::newRow("jpeg start marker alone") << "a.jpg" << QByteArray("\xff\xd8\xff") << ""
                                                 << "The JPEG image is cut short";
        QTest::newRow("jpeg cut in a large file")
            << "a.jpg" << encoded_large("JPEG").left(encoded_large("JPEG").size() / 2) << ""
            << "The JPEG image is cut short";
        QTest::newRow("large jpeg") << "a.jpg" << encoded_large("JPEG") << "jpg"
                                    << "";
        QTest::newRow("larger jpeg cut short") << "a.jpg" << larger_jpeg.chopped(1000) << ""
                                               << "The JPEG image is cut short";
        QTest::newRow("large png") << "a.png" << encoded_large("PNG") << "png"
                                   << "";
    }
    void upload_files() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, ext);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the content to disk before the file is opened again by its name.
        f.close();
        QString message;
        const auto file = folvane::open_upload_file(f.fileName(), &message);
        // A row expects success exactly when it names an extension, so a file wrongly accepted and
        // one wrongly refused both fail here.
        QCOMPARE(file.has_value(), !ext.isEmpty());
        if (file) {
            QCOMPARE(file->ext, ext);
            QCOMPARE(body_bytes(file->body), content);  // uploaded as it is, never re-encoded
        } else {
            QVERIFY2(message.contains(error), qPrintable(message));
        }
    }

    // What is not a regular file is refused before a byte of it is read: a folder, a pipe
    // (opening it must not wait for a writer), a device that never ends.
    void files_that_are_no_files_data() {
        QTest::addColumn<QString>("path");  // %1 is a scratch folder
        QTest::addColumn<QString>("error");
        QTest::newRow("folder") << "%1"
                                << "Not a file that can be uploaded: this is a folder";
        // A plain open for reading blocks on a pipe until someone writes to it, so a mistake here
        // would show as a test that hangs.
        QTest::newRow("pipe without a writer") << "%1/fifo"
                                               << "Not a file that can be uploaded: this is a pipe";
        QTest::newRow("endless device") << "/dev/zero"
                                        << "Not a file that can be uploaded: this is a device";
        QTest::newRow("missing") << "%1/missing.png"
                                 << "Cannot read the file: No such file or directory";
    }
    void files_that_are_no_files() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QTemporaryDir dir;
        // The pipe is made for every row, though one row uses it, because each row runs with its
        // own fresh scratch folder.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        QString message;
        // The folder is filled in only where the path has a %1; calling arg() on "/dev/zero" would
        // make Qt print a warning.
        QVERIFY(!folvane::open_upload_file(path.contains(QLatin1String("%1")) ? path.arg(dir.path()) : path, &message));
        QCOMPARE(message, error);
    }

    void progress_lines_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("line");
        QTest::newRow("start") << "f.png" << qint64(0) << qint64(2000) << "f.png [          ]   0%";
        // 1300 of 2000 is 65 %, and 6.5 of 10 cells are shown as 6: a cell is drawn only once it
        // is full. The percentage is padded to three characters, so the line keeps its length from
        // 0 to 100.
        QTest::newRow("part") << "f.png" << qint64(1300) << qint64(2000) << "f.png [######    ]  65%";
        QTest::newRow("done") << "f.png" << qint64(2000) << qint64(2000) << "f.png [##########] 100%";
        // A total of 0 must not be divided by; it counts as no progress, whatever has been sent.
        QTest::newRow("total not known yet") << "f.png" << qint64(10) << qint64(0) << "f.png [          ]   0%";
        // 2500 of 2000 would be 125 %. Bar and number both stop at 100, so the bar cannot run past
        // its bracket.
        QTest::newRow("more than the total") << "f.png" << qint64(2500) << qint64(2000) << "f.png [##########] 100%";
        // A file name with what looks like a place holder is shown as it is.
        QTest::newRow("percent in the name")
            << "a%2Fb%1.png" << qint64(1300) << qint64(2000) << "a%2Fb%1.png [######    ]  65%";
    }
    void progress_lines() {
        QFETCH(QString, name);
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(QString, line);
        // The last argument is the number of cells between the brackets.
        QCOMPARE(folvane::progress_line(name, sent, total, 10), line);
    }
};

// Starts the tests with a core application only, so they run without a display; encoding a QImage
// does not need one.
QTEST_GUILESS_MAIN(TestCliRules)
#include "test_cli_rules.moc"
