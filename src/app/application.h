#pragma once
// The program's QApplication.  Its notify() is the main thread's failure hook: a failure that
// escapes an event handler or a slot is handed to exception_hook and the event loop carries on.

#include <QApplication>

namespace folvane {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace folvane
