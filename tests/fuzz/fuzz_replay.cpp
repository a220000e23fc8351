// Replays one fuzz target's committed inputs through its entry function: the corpus, the inputs of
// crashes found and fixed (regressions/), and a few large hostile inputs made here because they
// are too big to keep as files.  A broken rule aborts inside the entry function.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

QByteArray repeated(const QByteArray& part, int times) {
    QByteArray out;
    out.reserve(part.size() * times);
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// Inputs built in code, by target.
QList<QPair<QString, QByteArray>> generated_inputs(const QString& target) {
    QList<QPair<QString, QByteArray>> inputs;
    if (target == QLatin1String("settings")) {
        const int deep = 200000;
        inputs.append({QStringLiteral("arrays nested %1 deep").arg(deep),
                       "{\"x\": " + repeated("[", deep) + repeated("]", deep) + "}"});
        inputs.append({QStringLiteral("objects nested %1 deep in a server").arg(deep),
                       "{\"upload_servers\": [{\"id\": \"abcd1234\", \"extra\": " + repeated("{\"a\":", deep) + "1" +
                           repeated("}", deep) + "}]}"});
        inputs.append({QStringLiteral("unclosed nesting"), repeated("[{\"a\":", deep)});
        inputs.append({QStringLiteral("5000 servers with secrets"), "{\"upload_servers\": [" + [] {
                           QByteArray list;
                           for (int i = 0; i < 5000; ++i)
                               list += (i ? "," : "") + QByteArray("{\"id\": \"s") + QByteArray::number(i) +
                                       "\", \"type\": \"ftp\", \"password\": \"p" + QByteArray::number(i) + "\"}";
                           return list;
                       }() + "], \"active_server_id\": \"s4999\"}"});
        inputs.append({QStringLiteral("4 MiB string"), "{\"save_dir\": \"" + repeated("a", 4 << 20) + "\"}"});
    } else if (target == QLatin1String("http_reply")) {
        auto reply = [](int status, bool key, const QByteArray& headers, const QByteArray& body) {
            QByteArray input;
            input += char(status >> 8);
            input += char(status & 0xff);
            input += char(key ? 1 : 0);
            return input + headers + "\r\n" + body;
        };
        const int deep = 500000;
        inputs.append({QStringLiteral("URL value nested %1 deep").arg(deep),
                       reply(200, true, "Content-Type: application/json\r\n",
                             "{\"url\": " + repeated("[", deep) + repeated("]", deep) + "}")});
        inputs.append({QStringLiteral("body just over 1 MiB"),
                       reply(200, true, "", "{\"url\": \"" + repeated("u", 1 << 20) + "\"}")});
        inputs.append({QStringLiteral("1 MiB redirect address"),
                       reply(302, false, "Location: " + repeated("/x", 1 << 19) + "\r\n", "")});
    }
    return inputs;
}

}  // namespace

class TestFuzzReplay : public QObject {
    Q_OBJECT

private slots:
    void replay_data() {
        QTest::addColumn<QByteArray>("input");
        int files = 0;
        for (const char* folder : {"corpus", "regressions"}) {
            const QDir dir(QStringLiteral(FUZZ_INPUT_DIR "/") + QLatin1String(folder));
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
                QFile file(dir.filePath(name));
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
                QTest::newRow(qPrintable(QLatin1String(folder) + QLatin1Char('/') + name)) << file.readAll();
                ++files;
            }
        }
        QVERIFY2(files > 0, "no committed inputs in " FUZZ_INPUT_DIR);
        for (const auto& [name, input] : generated_inputs(QStringLiteral(FUZZ_TARGET)))
            QTest::newRow(qPrintable(name)) << input;
    }
    void replay() {
        QFETCH(QByteArray, input);
        QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                                        static_cast<size_t>(input.size())),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "fuzz_replay.moc"
