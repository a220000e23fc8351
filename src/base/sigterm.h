#pragma once
// SIGTERM quits the program the way the tray's "Quit" does.  The handler (signal context) only
// writes one byte into a pipe; a QSocketNotifier on the GUI thread reads it and asks the
// application to quit, so aboutToQuit, the controller's cleanup and a normal exit (status 0)
// follow.  Until an application object is attached, SIGTERM is ignored.

class QCoreApplication;

namespace folvane {

// Installs sigterm_handler.  Returns false when the pipe or the handler cannot be set up.
bool install_sigterm_handler();

// From now on a SIGTERM asks `app` to quit.  Call on the GUI thread after the application object
// exists; detaches itself when `app` is destroyed.
void attach_sigterm_to(QCoreApplication* app);

}  // namespace folvane
