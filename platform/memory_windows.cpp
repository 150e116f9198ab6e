#include "platform/memory.h"
#include <windows.h>

uint64_t available_memory() {
    MEMORYSTATUSEX s;
    s.dwLength = sizeof(s);
    if (!GlobalMemoryStatusEx(&s)) return 0;
    // a 32-bit process is also bounded by its own address space
    return s.ullAvailPhys < s.ullAvailVirtual ? s.ullAvailPhys : s.ullAvailVirtual;
}

int processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || !process) return 1;
    int n = 0;
    for (; process; process &= process - 1) n++;
    return n;
}

// Large pages need a privilege that users rarely hold: ordinary pages here.
void* map_table_pages(size_t bytes, bool) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* map_small_pages(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void unmap_pages(void* p, size_t) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}
