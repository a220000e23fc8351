#pragma once
// The S3 client of one upload (made fresh for every upload, never cached or shared).

#include "upload/server_configs.h"
#include "upload/upload_backends.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace folvane {

struct S3Client {
    QString endpoint;  // the config's endpoint, or the standard endpoint of the region when it is empty
    QString region;
    QByteArray key_id;
    QByteArray secret;
};

// Fails with the field's name when a credential is missing.
std::unique_ptr<S3Client> build_s3_client(const ServerConfig& config);
std::unique_ptr<S3Client> build_s3_client(const S3Config& config);

}  // namespace folvane
