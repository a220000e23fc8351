// HTTP backend: one multipart/form-data request (POST unless the entry names PUT or PATCH) with
// the entry's extra form fields and then the image as parts, the entry's extra headers sent
// unchanged and its query items added to the upload URL; the URL of the upload is built by the
// entry's response template, else taken from the JSON reply or built from "url_prefix".

#include "settings/installation.h"
#include "upload/curl_session.h"
#include "upload/http_reply.h"
#include "upload/server_configs.h"
#include "upload/upload_backends.h"
#include "upload/upload_support.h"

#include <QUrl>

namespace folvane {

namespace {

class MimeForm {
public:
    explicit MimeForm(CURL* handle) : mime_(curl_mime_init(handle)) {
        if (!mime_)
            throw UploadFailure(QStringLiteral("Out of memory"));
    }
    ~MimeForm() { curl_mime_free(mime_); }
    MimeForm(const MimeForm&) = delete;
    MimeForm& operator=(const MimeForm&) = delete;
    curl_mime* get() const { return mime_; }

private:
    curl_mime* mime_;
};

}  // namespace

UploadResult upload_http(const ServerConfig& config, const UploadBody& body, const QString& ext,
                         const UploadProgressFn& progress) {
    return run_upload(ext, [&](const QString& filename) {
        // The built-in service without its installation settings would fail with a puzzling
        // transport error ("https:///files/upload"); say what is missing instead.
        const QString builtin_problem = builtin_service_problem(config);
        if (!builtin_problem.isEmpty())
            throw UploadFailure(builtin_problem);
        const HttpConfig c = parse_http_config(config);

        CurlSession curl("http,https");

        curl.report_progress_to(progress);
        // The form must be freed after the handle that uses it is done: declare it after `curl`
        // so that it goes first, and detach it from the handle before that.
        MimeForm form(curl.handle());
        // What the server is sent besides the file, kept out of any error text that quotes its reply.
        QList<QByteArray> secrets;
        for (const auto& [field_name, value] : c.form_fields) {
            curl_mimepart* field = curl_mime_addpart(form.get());
            curl_mime_name(field, field_name.constData());
            curl_mime_data(field, value.constData(), size_t(value.size()));
            secrets.append(value);
        }
        curl_mimepart* part = curl_mime_addpart(form.get());
        const QByteArray name = c.field_name.toUtf8();
        const QByteArray file = filename.toUtf8();
        const QByteArray type = content_type(ext).toUtf8();
        curl_mime_name(part, name.constData());
        curl_mime_filename(part, file.constData());
        curl_mime_type(part, type.constData());
        curl.set_part_body(part, body);

        for (const auto& [header_name, value] : c.headers) {
            // libcurl sends "Name;" as a header with an empty value ("Name:" would remove it).
            curl.add_header(value.isEmpty() ? header_name + ';' : header_name + ": " + value);
            secrets.append(value);
        }

        QByteArray url = c.upload_url.toUtf8();
        for (const auto& [item_name, value] : c.query) {
            const qsizetype fragment = url.indexOf('#');
            const QByteArray item = QUrl::toPercentEncoding(QString::fromUtf8(item_name)) + '=' +
                                    QUrl::toPercentEncoding(QString::fromUtf8(value));
            const qsizetype at = fragment < 0 ? url.size() : fragment;
            const qsizetype query = url.indexOf('?');
            const char* joint = query < 0 || query > at ? "?" : (query == at - 1 ? "" : "&");
            url.insert(at, joint + item);
            secrets.append(value);
        }
        curl.set(CURLOPT_URL, url.constData());
        curl.set(CURLOPT_MIMEPOST, form.get());
        if (c.method != "POST")
            curl.set(CURLOPT_CUSTOMREQUEST, c.method.constData());
        curl.collect_reply();
        const CURLcode code = curl.perform();
        curl.set(CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        if (code != CURLE_OK)
            throw UploadFailure(curl.error_text(code));

        const HttpReplyOutcome outcome =
            c.response_url ? http_template_reply_outcome(curl.response_code(), curl.reply_headers(), curl.reply(),
                                                         *c.response_url, secrets)
                           : http_reply_outcome(curl.response_code(), curl.reply_headers(), curl.reply(),
                                                c.response_url_key, c.url_prefix, filename, secrets);
        if (!outcome.success)
            throw UploadFailure(outcome.error);
        return outcome.url;
    });
}

}  // namespace folvane
