#pragma once
// The S3 client of one upload (made fresh for every upload, never cached or shared).

#include "upload/upload_backends.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace folvane {

struct S3Client {
    QString endpoint;   // "endpoint_url", or the standard endpoint of the region when absent or empty
    QString region;     // "region", "auto" when absent
    QByteArray key_id;  // "s3_key_id" (required)
    QByteArray secret;  // "s3_key_secret" (required)
};

// Fails with the key's name in single quotes when a credential is missing.
std::unique_ptr<S3Client> build_s3_client(const ServerConfig& config);

}  // namespace folvane
