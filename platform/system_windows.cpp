#include "platform/system.h"
#include <windows.h>
#include <io.h>
#include <cstdlib>
#include <cwchar>

// The system time moves in steps of up to 16 ms and may be set back; the
// performance counter does neither.
uint64_t system_clock_ms() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (uint64_t)f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t ticks = (uint64_t)c.QuadPart;
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

// rand() gives 15 bits here: three draws make 31.
int random_number() {
    static_assert(RAND_MAX == 32767, "rand() of the Windows C library");
    return (rand() << 16 | rand() << 1 | (rand() & 1)) & RANDOM_NUMBER_MAX;
}

// Wide names, so that a folder named in any language is found.
bool enter_executable_folder_with(const char* file) {
    wchar_t home[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, home, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return false;
    wchar_t* end = home + n;
    while (end > home && end[-1] != L'\\' && end[-1] != L'/') end--;
    if (end == home) return false;
    *end = 0;
    wchar_t name[256];
    if (!MultiByteToWideChar(CP_ACP, 0, file, -1, name, 256)) return false;
    wchar_t path[MAX_PATH * 4 + 256];
    wcscpy(path, home);
    wcscat(path, name);
    if (_waccess(path, 4) != 0) return false;
    return _wchdir(home) == 0;
}

bool executable_folder(char* out, size_t size) {
    DWORD n = GetModuleFileNameA(nullptr, out, (DWORD)size);
    if (n == 0 || n >= size) return false;
    char* end = out + n;
    while (end > out && end[-1] != '\\' && end[-1] != '/') end--;
    if (end == out) return false;
    *end = 0;
    return true;
}

bool file_readable(const char* path) { return _access(path, 4) == 0; }
