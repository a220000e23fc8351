#include "server_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace folvane::test {

TestServer::~TestServer() { stop(); }

bool TestServer::start(const QString& script, const QStringList& args) {
    stop();
    process_ = std::make_unique<QProcess>();
    process_->setProgram(QStringLiteral("/usr/bin/python3"));
    process_->setArguments(QStringList{QStringLiteral(FOLVANE_TEST_SOURCE_DIR "/servers/") + script} + args);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->start();
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (!process_->waitForReadyRead(200) && process_->state() == QProcess::NotRunning)
            break;
        out += process_->readAllStandardOutput();
        const int at = out.indexOf("PORT ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            port_ = out.mid(at + 5, out.indexOf('\n', at) - at - 5).trimmed().toInt();
            return port_ > 0;
        }
    }
    error_ = QString::fromUtf8(out + process_->readAllStandardError());
    stop();
    return false;
}

void TestServer::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();  // SIGTERM to the server's PID
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    process_.reset();
    port_ = 0;
}

QByteArray noise_bytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(11);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

UploadBody file_body(const QString& path, const QByteArray& content, qint64 cut_to) {
    write_file(path, content);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    if (cut_to >= 0 && ::truncate(QFile::encodeName(path).constData(), cut_to) != 0) {
        ::close(fd);
        return {};
    }
    return UploadBody::from_file(fd, content.size());
}

QByteArray sample_png() {
    static const QByteArray png = [] {
        QImage image(160, 90, QImage::Format_ARGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgba(x * 255 / 160, y * 255 / 90, int(random.bounded(256)), 200 + (x + y) % 56));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

QString scratch_dir(const QString& name) {
    QString base = qEnvironmentVariable("FOLVANE_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath();
    const QString path = base + QStringLiteral("/uploads-") + name;
    QDir().mkpath(path);
    return path;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void write_file(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

void no_proxies() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "ftp_proxy", "FTP_PROXY"})
        qunsetenv(name);
}

}  // namespace folvane::test
