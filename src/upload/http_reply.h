#pragma once
// How the HTTP backend reads the server's answer to an upload: a pure function of the reply's
// status, header block and body, so that it can be tested and fuzzed without a network.

#include <QByteArray>
#include <QString>

namespace folvane {

// The most the HTTP client reads of a reply body (the JSON answer of an upload is a few hundred
// bytes).  A longer reply is cut off and fails the upload.
inline constexpr qsizetype MAX_REPLY_BYTES = 1024 * 1024;

struct HttpReplyOutcome {
    bool success = false;
    QString url;    // set on success only
    QString error;  // set on failure only
};

// The outcome of an upload whose request got the final reply `status` with the raw `headers`
// ("Name: value" lines) and `body`:
// - a body longer than MAX_REPLY_BYTES fails;
// - 2xx: with a non-empty `response_url_key` the body must be a JSON object and the URL is its
//   value under the key (a string as it is, a number or boolean as its JSON text, missing or null
//   as ""; an object or array fails); otherwise the URL is built from `url_prefix` and `filename`;
// - 3xx fails: an upload never follows a redirect (the request body would be lost on the way),
//   and the error names the address the server pointed to;
// - 400-599 fails with the status code; any other status is no valid final reply and fails.
// Error texts never quote the body: a server may echo the request's headers in it.
HttpReplyOutcome http_reply_outcome(long status, const QByteArray& headers, const QByteArray& body,
                                    const QString& response_url_key, const QString& url_prefix,
                                    const QString& filename);

}  // namespace folvane
