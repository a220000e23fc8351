#pragma once
// What the four upload backends share: reading the fields of a server entry with the failure texts
// the user sees, the frame that times an upload and turns every failure into an UploadResult, and
// the network time-outs.

#include "upload/upload_backends.h"

#include <QElapsedTimer>
#include <functional>
#include <stdexcept>

namespace folvane {

// A failure of one upload step; what() is the UTF-8 error text shown to the user.  Never put a
// password, secret key or header value into it.
class UploadFailure : public std::runtime_error {
public:
    explicit UploadFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// How failure texts name the entry: "The server 'Backup'", or "The server" when it has no name.
QString server_label(const ServerConfig& config);

// A string field that must be set: missing, null, empty or blank fails with a text that names
// the server and the field ("The server 'Backup' has no host set"); a value of another type
// fails too.
QString required_string(const ServerConfig& config, const char* key);
// A string field with a fallback for a missing or null value.  A value of another type fails.
QString optional_string(const ServerConfig& config, const char* key, const QString& fallback = {});
// A boolean field with a fallback for a missing or null value.  A value other than true or
// false fails.
bool optional_bool(const ServerConfig& config, const char* key, bool fallback);
// "port" converted to an integer (a number or a text of digits); anything else fails with a text
// that names the value.
int port_value(const ServerConfig& config, int fallback);

// The frame of every backend: reads the monotonic clock, makes the one file name, runs `steps`
// with it (which returns the URL) and gives the result.  Every failure inside becomes a failed
// result with its text, and so does a URL that is not usable (is_usable_url): a result that
// says success always carries an address that may go to the clipboard.
UploadResult run_upload(const QString& ext, const std::function<QString(const QString& filename)>& steps);

// Time-outs of every backend, in seconds: for connecting, and for a transfer or a reply that
// stalls.  Both are 30 s; tests shorten them with set_upload_timeouts_for_tests.
struct UploadTimeouts {
    int connect_s = 30;
    int stall_s = 30;
};
UploadTimeouts upload_timeouts();

// Test hooks (used only by the upload tests): shorter time-outs so that a hanging server costs a
// test a second or two instead of 30 s, and an extra CA file that TLS connections trust instead of
// the system's trust store (the tests' throwaway CA).  An empty path restores the system store.
void set_upload_timeouts_for_tests(int connect_s, int stall_s);
void set_upload_ca_file_for_tests(const QString& path);
QString upload_ca_file();

}  // namespace folvane
