#include "platform/library.h"
#include <dlfcn.h>
#include <unistd.h>
#include <cstring>
#ifdef QUORLEN_LINKED_EGBB
#include <string>
#include <sys/stat.h>
#endif

const char* const shared_library_suffix = ".so";

bool path_has_folder(const char* path) { return strchr(path, '/') != nullptr; }

bool path_exists(const char* path) { return access(path, F_OK) == 0; }

#ifdef QUORLEN_LINKED_EGBB
// Static builds carry the bitbase library inside, dlopen being unreliable in
// a static binary. It "opens" where its folder exists, as the loaded one
// would where its file lies there, so that a run without bitbases searches
// as it does elsewhere.
extern "C" void load_egbb_5men(char* path, int cache_bytes, int load_type);
extern "C" int probe_egbb_5men(int, int, int, int, int, int, int, int, int);

void* open_shared_library(const char* path) {
    static int linked;
    std::string folder(path);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    struct stat st;
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? &linked : nullptr;
}

void* shared_library_function(void*, const char* name) {
    if (strcmp(name, "load_egbb_5men") == 0) return reinterpret_cast<void*>(&load_egbb_5men);
    if (strcmp(name, "probe_egbb_5men") == 0) return reinterpret_cast<void*>(&probe_egbb_5men);
    return nullptr;
}
#else
void* open_shared_library(const char* path) { return dlopen(path, RTLD_LAZY); }

void* shared_library_function(void* library, const char* name) { return dlsym(library, name); }
#endif
