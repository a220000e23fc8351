// Saves two settings records in turn, as fast as it can, until it is killed.  Prints "saved" once
// the first save is complete.
#include "save_loop_records.h"
#include "settings/credential_store.h"

#include <cstdio>

int main() {
    using namespace folvane;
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
