#pragma once
// The toasts on the screen, as a test finds them: top-level windows of their type.

#include "editor/notification.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace folvane {

inline QList<ToastNotification*> visible_toasts() {
    QList<ToastNotification*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<ToastNotification*>(w); t && t->isVisible())
            out << t;
    return out;
}

}  // namespace folvane
