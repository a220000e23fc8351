// libFuzzer entry for the HTTP backend's reply handling (http_reply_outcome).
//
// Input layout: two bytes of status (big-endian, taken modulo 1000), one byte of options (bit 0:
// a response key is set, bit 1: the key is unusual), then the raw header block up to the first
// empty line ("\r\n\r\n"), then the body.  Whatever the server sends, the outcome is either a
// success with a usable URL and no error text or a failure with one, and failures never carry a
// URL.

#include "base/usable_text.h"
#include "fuzz_check.h"
#include "upload/http_reply.h"

#include <cstddef>
#include <cstdint>

using namespace folvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const long status = ((long(data[0]) << 8) | long(data[1])) % 1000;
    const uint8_t options = data[2];
    const QByteArray rest(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));
    const qsizetype split = rest.indexOf("\r\n\r\n");
    const QByteArray headers = split >= 0 ? rest.left(split + 2) : QByteArray();
    const QByteArray body = split >= 0 ? rest.mid(split + 4) : rest;
    QString key;
    if (options & 1)
        key = (options & 2) ? QString::fromUtf8("\xc3\xa9\0url", 6) : QStringLiteral("url");
    const QString filename = QStringLiteral("fv_abcdefghij.png");

    const HttpReplyOutcome outcome =
        http_reply_outcome(status, headers, body, key, QStringLiteral("https://img.test/s/"), filename);

    FUZZ_CHECK(outcome.success == outcome.error.isEmpty());
    FUZZ_CHECK(outcome.success || outcome.url.isEmpty());
    // A success always carries an address that may go to the clipboard as one line.
    if (outcome.success)
        FUZZ_CHECK(is_usable_url(outcome.url));
    if (status >= 300 && status <= 599)
        FUZZ_CHECK(!outcome.success);
    if (outcome.success && key.isEmpty())
        FUZZ_CHECK(outcome.url == QStringLiteral("https://img.test/s/") + filename);
    // The reply is never quoted whole: an error text stays short.
    FUZZ_CHECK(outcome.error.size() < 600);
    return 0;
}
