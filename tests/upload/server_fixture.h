#pragma once
// Starts one of the test servers in tests/servers/ on 127.0.0.1 and stops it by its PID.

#include "upload/upload_backends.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace folvane::test {

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Runs tests/servers/<script> with /usr/bin/python3 and waits (at most 20 s) for its
    // "PORT n" line.  Returns false, with the server's output in error(), when it did not start.
    bool start(const QString& script, const QStringList& args);
    void stop();
    int port() const { return port_; }
    QString error() const { return error_; }

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString error_;
};

// A real PNG image (a small gradient with some noise), encoded once.
QByteArray sample_png();

// `size` bytes that do not repeat (no backend may send a piece twice or skip one unnoticed).
QByteArray noise_bytes(qsizetype size);

// A body read from a new file at `path` holding `content`, the way `folvane upload` sends a file.
// With `cut_to` >= 0 the file is cut to that many bytes once it is open, as if another program
// truncated it: the body still claims the whole size.
UploadBody file_body(const QString& path, const QByteArray& content, qint64 cut_to = -1);

// The test's scratch folder (inside the harness's throwaway folder), created on first use.
QString scratch_dir(const QString& name);

QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& data);

// Removes proxy settings from the environment so that requests go straight to 127.0.0.1.
void no_proxies();

}  // namespace folvane::test
