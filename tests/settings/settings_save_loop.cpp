// Saves two settings records in turn, as fast as it can, until it is killed.  Prints "saved" once
// the first save is complete.
#include "save_loop_records.h"
#include "settings/credential_store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace folvane;
    // The credential store answers through the event loop.
    QCoreApplication app(argc, argv);
    set_credential_store(std::make_unique<MemoryCredentialStore>());
    const Settings a = test::save_loop_record('a');
    const Settings b = test::save_loop_record('b');
    save_settings(a);
    std::puts("saved");
    std::fflush(stdout);
    for (;;) {
        save_settings(b);
        save_settings(a);
    }
}
