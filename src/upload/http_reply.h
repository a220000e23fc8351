#pragma once
// How the HTTP backend reads the server's answer to an upload: a pure function of the reply's
// status, header block and body, so that it can be tested and fuzzed without a network.

#include "upload/response_template.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace folvane {

// The most the HTTP client reads of a reply body (the JSON answer of an upload is a few hundred
// bytes).  A longer reply is cut off and fails the upload.
inline constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

struct HttpReplyOutcome {
    bool success = false;
    QString url;    // set on success only
    QString error;  // set on failure only
};

// The outcome of an upload whose request got the final reply `status` with the raw `headers`
// ("Name: value" lines) and `body`:
// - a body longer than kMaxReplyBytes fails;
// - 2xx: with a non-empty `response_url_key` the body must be a JSON object and the URL is its
//   value under the key (a string as it is, a number or boolean as its JSON text; an object or
//   array fails); a missing or null value, an empty or blank text, or one with control
//   characters fails too, and the error then names the key and shows the start of the reply
//   (see below); without a key the URL is built from `url_prefix` and `filename`;
// - 3xx fails: an upload never follows a redirect (the request body would be lost on the way),
//   and the error names the address the server pointed to;
// - 400-599 fails with the status code; any other status is no valid final reply and fails.
// The only error that quotes the body is the one for a reply without a usable URL, so that the
// user sees what the server sent instead: at most kReplyShownChars of it, control characters
// and other non-ASCII bytes as "?", and every one of `secrets` (the values of the request's
// headers, which a server may echo) and each of their words of four or more characters, as
// they stand or escaped for JSON, as "***" before it is cut short.
inline constexpr int kReplyShownChars = 120;
HttpReplyOutcome http_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                    const QString& response_url_key, const QString& url_prefix, const QString& filename,
                                    const QList<QByteArray>& secrets = {});

// The same for an entry whose URL is built by a template (response_template.h): the body, the
// 3xx, 4xx and 5xx statuses as above; a 2xx reply gives the filled template, and a template that
// cannot be filled fails with a text that names the path and shows the start of the masked reply.
HttpReplyOutcome http_template_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                             const ResponseTemplate& response_url,
                                             const QList<QByteArray>& secrets = {});

}  // namespace folvane
