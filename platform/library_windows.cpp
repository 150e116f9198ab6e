#include "platform/library.h"
#include <windows.h>
#include <io.h>
#include <cstring>

const char* const shared_library_suffix = ".dll";

bool path_has_folder(const char* path) { return strpbrk(path, "/\\:") != nullptr; }

bool path_exists(const char* path) { return _access(path, 0) == 0; }

// The loader wants backslashes, and a full path when the libraries the
// library needs are to be looked for beside it.
void* open_shared_library(const char* path) {
    if (!path_has_folder(path)) return (void*)LoadLibraryA(path);
    char full[1024];
    DWORD n = GetFullPathNameA(path, sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full)) return nullptr;
    for (char* p = full; *p; p++)
        if (*p == '/') *p = '\\';
    return (void*)LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* shared_library_function(void* library, const char* name) {
    return (void*)GetProcAddress((HMODULE)library, name);
}
