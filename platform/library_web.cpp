// The browser build has no dynamic loader: the bitbase probing code is
// linked into the engine, and "opening" the library hands out its functions.
#include "platform/library.h"
#include <dirent.h>
#include <sys/stat.h>
#include <cstring>
#include <string>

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

// A folder without table files has no bitbases to offer: the engine then
// plays without them, as where the library is missing.
bool folder_has_tables(const char* library_path) {
    std::string folder(library_path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        const size_t n = strlen(e->d_name);
        if (n > 4 && !strcmp(e->d_name + n - 4, ".qbb")) found = true;
    }
    closedir(d);
    return found;
}
}  // namespace

void* open_shared_library(const char* path) { return folder_has_tables(path) ? &linked_in_library : nullptr; }

void* shared_library_function(void* library, const char* name) {
    if (library != &linked_in_library) return nullptr;
    if (!strcmp(name, "load_egbb_5men")) return (void*)&load_egbb_5men;
    if (!strcmp(name, "probe_egbb_5men")) return (void*)&probe_egbb_5men;
    return nullptr;
}
