// Opens the probing library with dlopen, as the engine does.
#pragma once

#include <cstdio>
#include <dlfcn.h>

#include "refboard.hpp"

struct Library {
    void (*load)(char*, int, int) = nullptr;
    ref::ProbeFn probe = nullptr;

    bool open(const char* file) {
        void* handle = dlopen(file, RTLD_LAZY);
        if (!handle) {
            std::fprintf(stderr, "cannot open %s: %s\n", file, dlerror());
            return false;
        }
        load = reinterpret_cast<void (*)(char*, int, int)>(dlsym(handle, "load_egbb_5men"));
        probe = reinterpret_cast<ref::ProbeFn>(dlsym(handle, "probe_egbb_5men"));
        if (!load || !probe) std::fprintf(stderr, "%s lacks an entry point\n", file);
        return load && probe;
    }
};
