/*
 * Ends with status 1, before run_application() is entered, when the process cannot be prepared.
 */
#include "app/startup.h"

int main(int argc, char** argv) {
    if (!folvane::prepare_process())
        return 1;
    return folvane::run_application(argc, argv);
}
