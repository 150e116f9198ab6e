// The browser build has no dynamic loader: the bitbase probing code is
// linked into the engine, and "opening" the library hands out its functions.
#include "platform/library.h"
#include <sys/stat.h>
#include <cstring>

extern "C" {
void load_egbb_5men(char* path, int cache_bytes, int load_type);
int probe_egbb_5men(int player, int w_king, int b_king, int piece1, int square1, int piece2, int square2, int piece3,
                    int square3);
}

const char* const shared_library_suffix = ".so";

bool path_has_folder(const char* path) { return strchr(path, '/') != nullptr; }

bool path_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

namespace {
int linked_in_library;
}

void* open_shared_library(const char*) { return &linked_in_library; }

void* shared_library_function(void* library, const char* name) {
    if (library != &linked_in_library) return nullptr;
    if (!strcmp(name, "load_egbb_5men")) return (void*)&load_egbb_5men;
    if (!strcmp(name, "probe_egbb_5men")) return (void*)&probe_egbb_5men;
    return nullptr;
}
