// Shared libraries opened at run time: their file names and the loader.
#pragma once

// The file name ending of a shared library: ".so", or ".dll" on Windows.
extern const char* const shared_library_suffix;

// Whether a library path names its folder; a bare file name is left to the
// loader's own search.
bool path_has_folder(const char* path);
// Whether something of that name exists.
bool path_exists(const char* path);

// Opens a library, binding its functions when first called; null when it
// cannot be opened.
void* open_shared_library(const char* path);
// The address of a function of the library, or null.
void* shared_library_function(void* library, const char* name);
