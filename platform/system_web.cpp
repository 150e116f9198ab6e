#include "platform/system.h"
#include <emscripten.h>
#include <unistd.h>
#include <cstdlib>

static_assert(RAND_MAX == RANDOM_NUMBER_MAX, "rand() gives 31 bits here");

uint64_t system_clock_ms() { return (uint64_t)emscripten_get_now(); }

int random_number() { return rand(); }

// The module's files live in its own file system, whose working folder is
// where they were put.
bool enter_executable_folder_with(const char*) { return false; }
bool executable_folder(char*, size_t) { return false; }

bool file_readable(const char* path) { return access(path, R_OK) == 0; }
