#include "platform/system.h"
#include <sys/time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(RAND_MAX == RANDOM_NUMBER_MAX, "rand() gives 31 bits here");

uint64_t system_clock_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (uint64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int random_number() { return rand(); }

bool enter_executable_folder_with(const char* file) {
    char home[4096];
    ssize_t n = readlink("/proc/self/exe", home, sizeof(home) - 16);
    if (n <= 0) return false;
    home[n] = 0;
    char* slash = strrchr(home, '/');
    if (!slash) return false;
    slash[1] = 0;
    char path[sizeof(home) + 256];
    snprintf(path, sizeof(path), "%s%s", home, file);
    if (access(path, R_OK) != 0) return false;
    return chdir(home) == 0;
}

bool executable_folder(char* out, size_t size) {
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0) return false;
    out[n] = 0;
    char* slash = strrchr(out, '/');
    if (!slash) return false;
    slash[1] = 0;
    return true;
}

bool file_readable(const char* path) { return access(path, R_OK) == 0; }
