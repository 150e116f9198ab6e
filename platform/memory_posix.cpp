#include "platform/memory.h"
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
const size_t HUGE_PAGE = (size_t)2 << 20;

// A number from the first line of a file; false when it is missing or "max".
bool read_number(const char* path, uint64_t* v) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    unsigned long long n = 0;
    const bool ok = fscanf(f, "%llu", &n) == 1;
    fclose(f);
    *v = n;
    return ok;
}

// What the memory cgroup of the process still allows (v2, else v1); 0 when
// there is no limit or it cannot be read.
uint64_t cgroup_room() {
    FILE* f = fopen("/proc/self/cgroup", "r");
    if (!f) return 0;
    char line[512], v2[512] = "", v1[512] = "";
    while (fgets(line, sizeof(line), f)) {
        line[strcspn(line, "\n")] = 0;
        if (!strncmp(line, "0::", 3)) snprintf(v2, sizeof(v2), "%s", line + 3);
        const char* m = strstr(line, ":memory:");
        if (m) snprintf(v1, sizeof(v1), "%s", m + 8);
    }
    fclose(f);
    char limit_path[640], usage_path[640];
    uint64_t limit = 0, usage = 0;
    if (v2[0]) {
        snprintf(limit_path, sizeof(limit_path), "/sys/fs/cgroup%s/memory.max", v2);
        snprintf(usage_path, sizeof(usage_path), "/sys/fs/cgroup%s/memory.current", v2);
    }
    if (!v2[0] || !read_number(limit_path, &limit)) {
        if (!v1[0]) return 0;
        snprintf(limit_path, sizeof(limit_path), "/sys/fs/cgroup/memory%s/memory.limit_in_bytes", v1);
        snprintf(usage_path, sizeof(usage_path), "/sys/fs/cgroup/memory%s/memory.usage_in_bytes", v1);
        if (!read_number(limit_path, &limit)) return 0;
    }
    // v1 shows no limit as a number near 2^63
    if (limit == 0 || limit >= (1ULL << 60) || !read_number(usage_path, &usage)) return 0;
    return limit > usage ? limit - usage : 1;
}

// What the address-space and data limits of the process still allow; 0 when unlimited.
uint64_t rlimit_room() {
    uint64_t room = 0;
    unsigned long long pages = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%llu", &pages) != 1) pages = 0;
        fclose(f);
    }
    const uint64_t mapped = (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
    for (int kind : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r;
        if (getrlimit(kind, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
        const uint64_t left = (uint64_t)r.rlim_cur > mapped ? (uint64_t)r.rlim_cur - mapped : 1;
        if (room == 0 || left < room) room = left;
    }
    return room;
}
}  // namespace

uint64_t available_memory() {
    uint64_t avail = 0;
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && fgets(line, sizeof(line), f)) found = sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
        fclose(f);
        if (found) avail = (uint64_t)kb << 10;
    }
    if (avail == 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) avail = (uint64_t)pages * (uint64_t)size;
    }
    for (uint64_t room : {cgroup_room(), rlimit_room()})
        if (room > 0 && (avail == 0 || room < avail)) avail = room;
    return avail;
}

int processor_count() {
    int n = 1;
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
#endif
    return n;
}

// Mapped with a huge page to spare and cut to a huge-page boundary, so that
// the kernel can back all of it with huge pages.
void* map_table_pages(size_t bytes, bool huge_pages) {
    const size_t mapped = bytes + HUGE_PAGE;
    if (mapped < bytes) return nullptr;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(m);
    char* p = reinterpret_cast<char*>(((uintptr_t)start + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
    if (p > start) munmap(start, p - start);
    const size_t tail = (start + mapped) - (p + bytes);
    if (tail) munmap(p + bytes, tail);
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, huge_pages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)huge_pages;
#endif
    return p;
}

void* map_small_pages(size_t bytes) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
    // a huge page would back a whole run of records at the first write to one
    madvise(m, bytes, MADV_NOHUGEPAGE);
#endif
    return m;
}

void unmap_pages(void* p, size_t bytes) {
    if (p) munmap(p, bytes);
}
