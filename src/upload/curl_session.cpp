#include "upload/curl_session.h"
#include "upload/upload_progress.h"

#include "upload/http_reply.h"
#include "upload/upload_support.h"

#include <cstring>
#include <mutex>

namespace folvane {

namespace {

// Header lines kept of one reply; libcurl has its own, larger limit on what it accepts.
constexpr qsizetype MAX_HEADER_BYTES = 64 * 1024;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlSession::CurlSession(const char* protocols) {
    global_init_once();
    _handle = curl_easy_init();
    if (!_handle)
        throw UploadFailure(QStringLiteral("Could not start the network client"));
    const UploadTimeouts timeouts = upload_timeouts();
    set(CURLOPT_ERRORBUFFER, _error);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect_s));
    // A transfer or a reply that stalls (no byte in either direction for the stall time-out) is
    // abandoned; see on_progress.
    _stall = std::chrono::seconds(timeouts.stall_s);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlSession::on_progress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    _ca_file = upload_ca_file().toLocal8Bit();
    if (!_ca_file.isEmpty()) {
        set(CURLOPT_CAINFO, _ca_file.constData());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
}

CurlSession::~CurlSession() {
    if (_handle)
        curl_easy_cleanup(_handle);
    if (_headers)
        curl_slist_free_all(_headers);
}

void CurlSession::check_setopt(CURLcode code) {
    if (code != CURLE_OK)
        throw UploadFailure(QStringLiteral("Network client set-up failed: ") +
                            QString::fromUtf8(curl_easy_strerror(code)));
}

void CurlSession::add_header(const QByteArray& line) {
    curl_slist* next = curl_slist_append(_headers, line.constData());
    if (!next)
        throw UploadFailure(QStringLiteral("Out of memory"));
    _headers = next;
    set(CURLOPT_HTTPHEADER, _headers);
}

void CurlSession::set_upload_body(const QByteArray& body) {
    _body = body;
    _body_offset = 0;
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &CurlSession::read_body);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(_body.size()));
}

size_t CurlSession::read_body(char* buffer, size_t size, size_t count, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    const qsizetype left = session->_body.size() - session->_body_offset;
    const qsizetype n = qMin<qsizetype>(left, static_cast<qsizetype>(size * count));
    if (n > 0) {
        std::memcpy(buffer, session->_body.constData() + session->_body_offset, static_cast<size_t>(n));
        session->_body_offset += n;
    }
    return static_cast<size_t>(n);
}

void CurlSession::collect_reply() {
    set(CURLOPT_WRITEFUNCTION, &CurlSession::write_reply);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_HEADERFUNCTION, &CurlSession::write_header);
    set(CURLOPT_HEADERDATA, this);
}

size_t CurlSession::write_header(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    const size_t n = size * count;
    const QByteArray line(data, static_cast<qsizetype>(n));
    // Every response (an interim "100 Continue" included) starts with its status line; only the
    // last one's headers are kept.
    if (line.startsWith("HTTP/"))
        session->_reply_headers.clear();
    if (session->_reply_headers.size() + line.size() <= MAX_HEADER_BYTES)
        session->_reply_headers += line;
    return n;
}

size_t CurlSession::write_reply(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    const size_t n = size * count;
    if (session->_reply.size() + static_cast<qsizetype>(n) > MAX_REPLY_BYTES) {
        session->_reply_too_large = true;
        return 0;
    }  // an oversized reply aborts the transfer (CURLE_WRITE_ERROR)
    session->_reply.append(data, static_cast<qsizetype>(n));
    return n;
}

int CurlSession::on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* session = static_cast<CurlSession*>(self);
    report_upload_progress(ulnow, ultotal);
    const auto now = std::chrono::steady_clock::now();
    if (!session->_sent && ultotal > 0 && ulnow >= ultotal) {
        session->_sent = true;
        session->_sent_at = now;
    }
    if (session->_sent && now - session->_sent_at >= 2 * session->_stall) {
        session->_reply_overdue = true;
        return 1;
    }
    if (dlnow + ulnow != session->_last_bytes) {
        session->_last_bytes = dlnow + ulnow;
        session->_last_progress = now;
        return 0;
    }
    if (now - session->_last_progress >= session->_stall) {
        session->_stalled = true;
        return 1;  // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

CURLcode CurlSession::perform() {
    _error[0] = '\0';
    _body_offset = 0;
    _reply.clear();
    _reply_headers.clear();
    _reply_too_large = false;
    _stalled = false;
    _sent = false;
    _reply_overdue = false;
    _last_bytes = -1;
    _last_progress = std::chrono::steady_clock::now();
    return curl_easy_perform(_handle);
}

QString CurlSession::error_text(CURLcode code) const {
    QString text = QString::fromUtf8(_error).trimmed();
    if (code == CURLE_WRITE_ERROR && _reply_too_large)
        text = QStringLiteral("The server's reply is too large (more than 1 MiB)");
    if (code == CURLE_ABORTED_BY_CALLBACK && _stalled)
        text = QStringLiteral("Timed out: the server did not answer for %1 seconds").arg(_stall.count());
    if (code == CURLE_ABORTED_BY_CALLBACK && _reply_overdue)
        text = QStringLiteral("Timed out: the server's reply did not finish within %1 seconds").arg(2 * _stall.count());
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return text;
}

long CurlSession::response_code() const {
    long code = 0;
    curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

}  // namespace folvane
