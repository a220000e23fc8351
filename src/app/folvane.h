#pragma once
// The application controller.  For now it only keeps the program alive without a window and
// takes part in a clean quit; the tray icon, the hotkeys and the capture flow attach here.

class QApplication;

namespace folvane {

class Folvane {
public:
    explicit Folvane(QApplication* app);
    Folvane(const Folvane&) = delete;
    Folvane& operator=(const Folvane&) = delete;

    // Runs at quit (aboutToQuit): stops what the controller started.
    void cleanup();

    QApplication* app;
};

}  // namespace folvane
