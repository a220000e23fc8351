#pragma once
// One libcurl easy handle for one upload, with the settings every backend shares: no signals
// (uploads run on worker threads), connect and stall time-outs, certificate and host-name checks
// against the system trust store, only the protocol the backend asked for, and an error text
// that never holds a credential.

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

    CURL* handle() const { return _handle; }

    template <class T>
    void set(CURLoption option, T value) {
        check_setopt(curl_easy_setopt(_handle, option, value));
    }

    // Adds one request header line ("Name: value").  Headers are sent with every request.
    void add_header(const QByteArray& line);

    // Sends `body` as the upload (PUT for HTTP, STOR for FTP) from memory.
    void set_upload_body(const QByteArray& body);

    // Collects the reply body (at most MAX_REPLY_BYTES; a longer one aborts the transfer) into
    // reply(), and the header lines of the last (final) response into reply_headers().
    void collect_reply();
    const QByteArray& reply() const { return _reply; }
    const QByteArray& reply_headers() const { return _reply_headers; }

    // Runs the transfer.  Returns the libcurl code; error_text() describes a failure.
    CURLcode perform();
    QString error_text(CURLcode code) const;
    long response_code() const;

private:
    void check_setopt(CURLcode code);
    static size_t read_body(char* buffer, size_t size, size_t count, void* self);
    static size_t write_reply(char* data, size_t size, size_t count, void* self);
    static size_t write_header(char* data, size_t size, size_t count, void* self);
    static int on_progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

    CURL* _handle = nullptr;
    curl_slist* _headers = nullptr;
    QByteArray _body;
    qsizetype _body_offset = 0;
    QByteArray _reply;
    QByteArray _reply_headers;
    bool _reply_too_large = false;
    // Stall detection: no byte moved in either direction for _stall.
    std::chrono::seconds _stall{30};
    std::chrono::steady_clock::time_point _last_progress;
    curl_off_t _last_bytes = -1;
    bool _stalled = false;
    // Once the whole request has been sent, the reply must be complete within twice the stall
    // time-out: a server that trickles a byte now and then never stalls, but must not hold an
    // upload (or the connection test of the upload dialog) for ever.
    std::chrono::steady_clock::time_point _sent_at;
    bool _sent = false;
    bool _reply_overdue = false;
    char _error[CURL_ERROR_SIZE] = {};
    QByteArray _ca_file;
};

}  // namespace folvane
