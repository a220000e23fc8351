#pragma once
// The records that settings_save_loop writes in turn and that test_settings_atomic expects to
// find: each is marked with its generation and carries a long padding of its own letter and its
// own length, so a torn or mixed file cannot pass for either.
#include "settings/settings.h"

#include <string>

namespace folvane::test {

inline std::string save_loop_padding(char generation) {
    return std::string(generation == 'a' ? 1024 * 1024 : 700 * 1024 + 77, generation);
}

inline Settings save_loop_record(char generation) {
    Settings s = default_settings();
    s["generation"] = std::string(1, generation);
    s["padding"] = save_loop_padding(generation);
    return s;
}

}  // namespace folvane::test
