#pragma once
// The whole program, tray and commands alike: what main() runs once it knows that a command
// needs more than the running tray program's socket.  Off macOS it lives in a library of its own
// (libfolvane-program.so) that main() loads only then, so that a command handed to the running
// tray program does not load the GUI, the upload and the OCR libraries first.

extern "C" {

// Parses argv and carries the command out; returns the process's exit status.
__attribute__((visibility("default"))) int folvane_program_main(int argc, char** argv);
}
