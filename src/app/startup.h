#pragma once
// The tray program's start-up, after prepare_process() (base/process_setup.h): the SIGTERM
// handler, the Application, the single-instance socket, the tray controller, the event loop.

namespace folvane {

// Runs the program until it quits; returns the process's exit status (the event loop's, 0 after
// a normal quit, or 1 when start-up fails before the loop runs).
int run_application(int argc, char** argv);

}  // namespace folvane
