#pragma once
// A check inside a fuzz entry function: a broken rule prints what broke and aborts, which
// libFuzzer reports as a crash with the input that caused it (and the replay test as a failure).

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
