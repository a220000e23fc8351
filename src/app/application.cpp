#include "app/application.h"

#include "base/failure_hooks.h"

namespace folvane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        exception_hook(std::current_exception());
        return false;
    }
}

}  // namespace folvane
