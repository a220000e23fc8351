#pragma once
// Checks for text that travels on as one line: a URL that goes to the clipboard, a toast, the
// Recent Uploads file and the instance socket, or a name shown beside it.

#include <QString>

namespace folvane {

// Whether `text` holds a control character (C0, DEL, C1) or a Unicode line or paragraph
// separator: anything that would break a one-line text apart or hide part of it.
bool has_control_character(const QString& text);

// Whether `url` can be handed on as the address of an upload: not empty or blank and free of
// control characters.  Nothing else is judged (a relative address such as "/fv_a.png", which an
// empty URL prefix gives, is usable).
bool is_usable_url(const QString& url);

}  // namespace folvane
