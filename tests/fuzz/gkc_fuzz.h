// What became of the last input of the .gkc fuzz target (gkc_fuzz.cpp), for
// a driver that counts outcomes.
#pragma once

enum gkc_fuzz_outcome_t {
    GKC_FUZZ_REJECTED, // the loader raised (a bad file, or memory ran out)
    GKC_FUZZ_LOADED,   // the loader accepted it, and it ran
};

extern gkc_fuzz_outcome_t gkc_fuzz_outcome;
