#include "upload/curl_session.h"
#include "upload/upload_progress.h"

#include "upload/http_reply.h"
#include "upload/upload_support.h"

#include <cstring>
#include <mutex>

namespace folvane {

namespace {

// Header lines kept of one reply; libcurl has its own, larger limit on what it accepts.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlSession::CurlSession(const char* protocols) {
    global_init_once();
    handle_ = curl_easy_init();
    if (!handle_)
        throw UploadFailure(QStringLiteral("Could not start the network client"));
    const UploadTimeouts timeouts = upload_timeouts();
    set(CURLOPT_ERRORBUFFER, error_);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect_s));
    // A transfer or a reply that stalls (no byte in either direction for the stall time-out) is
    // abandoned; see on_progress.
    stall_ = std::chrono::seconds(timeouts.stall_s);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlSession::on_progress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    ca_file_ = upload_ca_file().toLocal8Bit();
    if (!ca_file_.isEmpty()) {
        set(CURLOPT_CAINFO, ca_file_.constData());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
}

CurlSession::~CurlSession() {
    if (handle_)
        curl_easy_cleanup(handle_);
    if (headers_)
        curl_slist_free_all(headers_);
}

void CurlSession::check_setopt(CURLcode code) {
    if (code != CURLE_OK)
        throw UploadFailure(QStringLiteral("Network client set-up failed: ") +
                            QString::fromUtf8(curl_easy_strerror(code)));
}

void CurlSession::add_header(const QByteArray& line) {
    curl_slist* next = curl_slist_append(headers_, line.constData());
    if (!next)
        throw UploadFailure(QStringLiteral("Out of memory"));
    headers_ = next;
    set(CURLOPT_HTTPHEADER, headers_);
}

void CurlSession::set_upload_body(const UploadBody& body) {
    body_ = body;
    body_offset_ = 0;
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &CurlSession::read_body);
    set(CURLOPT_READDATA, this);
    set(CURLOPT_SEEKFUNCTION, &CurlSession::seek_body);
    set(CURLOPT_SEEKDATA, this);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_.size()));
}

void CurlSession::set_part_body(curl_mimepart* part, const UploadBody& body) {
    body_ = body;
    body_offset_ = 0;
    check_setopt(curl_mime_data_cb(part, static_cast<curl_off_t>(body_.size()), &CurlSession::read_body,
                                   &CurlSession::seek_body, nullptr, this));
}

size_t CurlSession::read_body(char* buffer, size_t size, size_t count, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    const qint64 n =
        session->body_.read_at(session->body_offset_, buffer, static_cast<qint64>(size * count), &session->body_error_);
    if (n < 0)
        return CURL_READFUNC_ABORT;
    session->body_offset_ += n;
    return static_cast<size_t>(n);
}

int CurlSession::seek_body(void* self, curl_off_t offset, int origin) {
    auto* session = static_cast<CurlSession*>(self);
    if (origin != SEEK_SET || offset < 0 || offset > session->body_.size())
        return CURL_SEEKFUNC_CANTSEEK;
    session->body_offset_ = offset;
    return CURL_SEEKFUNC_OK;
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
        session->reply_headers_.clear();
    if (session->reply_headers_.size() + line.size() <= kMaxHeaderBytes)
        session->reply_headers_ += line;
    return n;
}

size_t CurlSession::write_reply(char* data, size_t size, size_t count, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    const size_t n = size * count;
    if (session->reply_.size() + static_cast<qsizetype>(n) > kMaxReplyBytes) {
        session->reply_too_large_ = true;
        return 0;
    }  // an oversized reply aborts the transfer (CURLE_WRITE_ERROR)
    session->reply_.append(data, static_cast<qsizetype>(n));
    return n;
}

int CurlSession::on_progress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* session = static_cast<CurlSession*>(self);
    report_progress(session->progress_, ulnow, ultotal);
    const auto now = std::chrono::steady_clock::now();
    if (!session->sent_ && ultotal > 0 && ulnow >= ultotal) {
        session->sent_ = true;
        session->sent_at_ = now;
    }
    if (session->sent_ && now - session->sent_at_ >= 2 * session->stall_) {
        session->reply_overdue_ = true;
        return 1;
    }
    if (dlnow + ulnow != session->last_bytes_) {
        session->last_bytes_ = dlnow + ulnow;
        session->last_progress_ = now;
        return 0;
    }
    if (now - session->last_progress_ >= session->stall_) {
        session->stalled_ = true;
        return 1;  // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

CURLcode CurlSession::perform() {
    error_[0] = '\0';
    body_offset_ = 0;
    body_error_.clear();
    reply_.clear();
    reply_headers_.clear();
    reply_too_large_ = false;
    stalled_ = false;
    sent_ = false;
    reply_overdue_ = false;
    last_bytes_ = -1;
    last_progress_ = std::chrono::steady_clock::now();
    return curl_easy_perform(handle_);
}

QString CurlSession::error_text(CURLcode code) const {
    if (!body_error_.isEmpty())
        return body_error_;
    QString text = QString::fromUtf8(error_).trimmed();
    if (code == CURLE_WRITE_ERROR && reply_too_large_)
        text = QStringLiteral("The server's reply is too large (more than 1 MiB)");
    if (code == CURLE_ABORTED_BY_CALLBACK && stalled_)
        text = QStringLiteral("Timed out: the server did not answer for %1 seconds").arg(stall_.count());
    if (code == CURLE_ABORTED_BY_CALLBACK && reply_overdue_)
        text = QStringLiteral("Timed out: the server's reply did not finish within %1 seconds").arg(2 * stall_.count());
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return text;
}

long CurlSession::response_code() const {
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

}  // namespace folvane
