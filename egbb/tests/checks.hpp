// Check counting for the test programs.
#pragma once

#include <cstdio>

struct Checks {
    int passed = 0, failed = 0;
    bool operator()(bool ok, const char* what) {
        (ok ? passed : failed)++;
        if (!ok) std::printf("FAILED: %s\n", what);
        return ok;
    }
    int finish() const {
        std::printf("%d passed, %d failed\n", passed, failed);
        // A run where nothing passed also counts as failure, so 0 passed and 0 failed gives exit
        // status 1.
        return failed || !passed ? 1 : 0;
    }
};
