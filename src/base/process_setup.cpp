#include "base/process_setup.h"

#include "base/crash_dump.h"
#include "base/failure_hooks.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/private_files.h"
#include "base/std_streams.h"

#include <csignal>
#include <cstdio>

namespace folvane {

bool prepare_process() {
    const QString folder = app_data_dir();
    if (!ensure_private_dir(folder)) {
        std::fprintf(stderr, "Folvane: cannot create the folder %s\n", qPrintable(folder));
        return false;
    }
    const QString log_path = log_file_path();
    reopen_missing_std_streams(log_path);
    install_crash_dump_handler();
    std::signal(SIGINT, SIG_IGN);
    if (!install_log_sink(log_path))
        std::fprintf(stderr, "Folvane: cannot open the log file %s\n", qPrintable(log_path));
    // The main thread's hook is Application::notify() plus run_startup(); threads started by the
    // program run their bodies through run_guarded_thread().
    install_terminate_logger();
    return true;
}

}  // namespace folvane
