#pragma once
// The secrets in a screenshot: its words read by text recognition, then the secret finder, all
// on a pool thread.

#include "output/secret_finder.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace folvane {

struct SecretScan {
    QList<SecretHit> hits;  // boxes in pixels of the image that was read
    QString error;          // why the image could not be read, one sentence; empty on success
};

// Makes the image on a pool thread (`make_image` must touch no GUI object), reads its words with
// make_text_recognizer() and finds the secrets among them there, and returns at once.  `on_done`
// runs later on the GUI thread with `receiver`, or a null receiver when that object was
// destroyed meanwhile.
void find_secrets_in_background(std::function<QImage()> make_image, QObject* receiver,
                                std::function<void(QObject* receiver, const SecretScan& scan)> on_done);

}  // namespace folvane
