#pragma once
// One libcurl easy handle for one upload, with the settings every backend shares: no signals
// (uploads run on worker threads), connect and stall time-outs, certificate and host-name checks
// against the system trust store, only the protocol the backend asked for, and an error text
// that never holds a credential.

#include "upload/upload_body.h"
#include "upload/upload_progress.h"

#include <curl/curl.h>
#include <QByteArray>
#include <QString>
#include <chrono>

namespace folvane {

class CurlSession {
public:
    // `protocols` is what the URL may use and redirects may never leave, e.g. "http,https".
    explicit CurlSession(const char* protocols);
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* handle() const { return handle_; }

    template <class T>
    void set(CURLoption option, T value) {
        check_setopt(curl_easy_setopt(handle_, option, value));
    }

    // Adds one request header line ("Name: value").  Headers are sent with every request.
    void add_header(const QByteArray& line);

    // Sends `body` as the upload (PUT for HTTP, STOR for FTP), read piece by piece as it goes.
    void set_upload_body(const UploadBody& body);

    // Makes `body` the content of a form part, read piece by piece as it goes (and again from
    // the start when libcurl rewinds).  The part belongs to this session's handle.
    void set_part_body(curl_mimepart* part, const UploadBody& body);

    // Collects the reply body (at most kMaxReplyBytes; a longer one aborts the transfer) into
    // reply(), and the header lines of the last (final) response into reply_headers().
    void collect_reply();
    const QByteArray& reply() const { return reply_; }
    const QByteArray& reply_headers() const { return reply_headers_; }

    // Calls `progress` with the bytes of the request sent so far and in all as the transfer goes.
    void report_progress_to(UploadProgressFn progress) { progress_ = std::move(progress); }

    // Runs the transfer.  Returns the libcurl code; error_text() describes a failure.
    CURLcode perform();
    QString error_text(CURLcode code) const;
    long response_code() const;

private:
    void check_setopt(CURLcode code);
    static size_t read_body(char* buffer, size_t size, size_t count, void* self);
    static int seek_body(void* self, curl_off_t offset, int origin);
    static size_t write_reply(char* data, size_t size, size_t count, void* self);
    static size_t write_header(char* data, size_t size, size_t count, void* self);
    static int on_progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    UploadBody body_;
    qint64 body_offset_ = 0;
    QString body_error_;  // why reading the body failed
    QByteArray reply_;
    QByteArray reply_headers_;
    bool reply_too_large_ = false;
    // Stall detection: no byte moved in either direction for stall_.
    std::chrono::seconds stall_{30};
    std::chrono::steady_clock::time_point last_progress_;
    curl_off_t last_bytes_ = -1;
    bool stalled_ = false;
    // Once the whole request has been sent, the reply must be complete within twice the stall
    // time-out: a server that trickles a byte now and then never stalls, but must not hold an
    // upload (or the connection test of the upload dialog) for ever.
    std::chrono::steady_clock::time_point sent_at_;
    bool sent_ = false;
    bool reply_overdue_ = false;
    UploadProgressFn progress_;
    char error_[CURL_ERROR_SIZE] = {};
    QByteArray ca_file_;
};

}  // namespace folvane
