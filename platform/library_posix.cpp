#include "platform/library.h"
#include <dlfcn.h>
#include <unistd.h>
#include <cstring>

const char* const shared_library_suffix = ".so";

bool path_has_folder(const char* path) { return strchr(path, '/') != nullptr; }

bool path_exists(const char* path) { return access(path, F_OK) == 0; }

void* open_shared_library(const char* path) { return dlopen(path, RTLD_LAZY); }

void* shared_library_function(void* library, const char* name) { return dlsym(library, name); }
