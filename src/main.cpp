// The launcher: parses the command line and carries out what needs no more than the running tray
// program's socket (cli/quick_command.h); everything else is the whole program (program.h), which
// off macOS lies in libfolvane-program.so, loaded only then.  Its libraries (Qt's GUI, the
// uploads, OCR) take most of a start; a command for the running tray program does without them.

#include "base/timing.h"
#include "cli/command_line.h"
#include "cli/quick_command.h"

#include <QStringList>

#include <cstdio>
#include <optional>

#ifdef FOLVANE_PROGRAM_LIBRARY
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>
#else
#include "program.h"
#endif

namespace {

#ifdef FOLVANE_PROGRAM_LIBRARY
// The library beside this executable (a build tree), else where the installation puts it.
int run_program(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::string error;
    for (const std::string& path :
         {dir + FOLVANE_PROGRAM_LIBRARY, dir + FOLVANE_PROGRAM_INSTALL_DIR "/" FOLVANE_PROGRAM_LIBRARY}) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = dlerror();
            break;
        }
        using Entry = int (*)(int, char**);
        if (auto entry = reinterpret_cast<Entry>(dlsym(library, "folvane_program_main")))
            return entry(argc, argv);
        error = path + ": no folvane_program_main";
        break;
    }
    if (error.empty())
        error = "no " FOLVANE_PROGRAM_LIBRARY " beside " + dir + " nor in " + dir + FOLVANE_PROGRAM_INSTALL_DIR;
    std::fprintf(stderr, "folvane: cannot load the program: %s\n", error.c_str());
    return 1;
}
#else
int run_program(int argc, char** argv) { return folvane_program_main(argc, argv); }
#endif

}  // namespace

int main(int argc, char** argv) {
    folvane::note_main_entered();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status =
            folvane::run_quick_command(folvane::parse_command_line(arguments), argc, argv))
        return *status;
    return run_program(argc, argv);
}
