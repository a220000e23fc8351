#pragma once
// One word that text recognition found in an image: what it reads and where it lies.

#include <QList>
#include <QRect>
#include <QString>

namespace folvane {

struct RecognizedWord {
    QString text;  // the word as recognised, without spaces; may carry punctuation ("alice@example.com,")
    QRect box;     // where it lies, in pixels of the image that was read
    int line = 0;  // its text line, counted from 0 in reading order; the words of a line are in order

    bool operator==(const RecognizedWord&) const = default;
};

}  // namespace folvane
