#include "search/table_memory.h"
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {
const size_t HUGE_PAGE = (size_t)2 << 20;
const size_t PAGE = 4096;
const int MOST_TOUCH_THREADS = 32;
const size_t BYTES_PER_TOUCH_THREAD = (size_t)64 << 20;

// The measurement build can refuse huge pages (SMP_HUGE_PAGES=0), so that
// one binary measures the search with and without them.
bool want_huge_pages() {
#ifdef QUORLEN_SMP_STATS
    const char* v = getenv("SMP_HUGE_PAGES");
    return !v || atoi(v) != 0;
#else
    return true;
#endif
}

// One thread's part of a large block: a first write to each page (a fresh
// mapping reads as zero), or zero bytes all through.
struct TouchRange {
    char* begin;
    size_t bytes;
    bool clear;
};

void* touch_range(void* arg) {
    const TouchRange& r = *static_cast<TouchRange*>(arg);
    if (r.clear) {
        memset(r.begin, 0, r.bytes);
    } else {
        volatile char* p = r.begin;
        for (size_t i = 0; i < r.bytes; i += PAGE) p[i] = 0;
    }
    return nullptr;
}

// The block in one range per thread, each a whole number of huge pages; the
// calling thread takes the first range, and any range whose thread cannot be
// made.
void touch_in_parallel(char* p, size_t bytes, bool clear) {
    int n = touch_threads(bytes);
    TouchRange ranges[MOST_TOUCH_THREADS];
    pthread_t ids[MOST_TOUCH_THREADS];
    bool started[MOST_TOUCH_THREADS] = {};
    const size_t part = (bytes / n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    int k = 0;
    for (size_t at = 0; at < bytes && k < n; at += part, k++)
        ranges[k] = TouchRange{p + at, bytes - at < part ? bytes - at : part, clear};
    for (int i = 1; i < k; i++) started[i] = pthread_create(&ids[i], nullptr, touch_range, &ranges[i]) == 0;
    touch_range(&ranges[0]);
    for (int i = 1; i < k; i++) {
        if (started[i]) pthread_join(ids[i], nullptr);
        else touch_range(&ranges[i]);
    }
}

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

int touch_threads(size_t bytes) {
    int n = 1;
#ifdef CPU_COUNT
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
#endif
    const size_t by_size = bytes / BYTES_PER_TOUCH_THREAD;
    if ((size_t)n > by_size) n = by_size > 0 ? (int)by_size : 1;
    return n < MOST_TOUCH_THREADS ? n : MOST_TOUCH_THREADS;
}

// A large block is mapped with a huge page to spare and cut to a huge-page
// boundary, so that the kernel can back all of it with huge pages.
void* alloc_table(size_t bytes) {
    if (bytes < LARGE_TABLE_BYTES) return calloc(bytes ? bytes : 1, 1);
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
    madvise(p, bytes, want_huge_pages() ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
    touch_in_parallel(p, bytes, false);
    return p;
}

void* alloc_untouched(size_t bytes) {
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
    // a huge page would back a whole run of records at the first write to one
    madvise(m, bytes, MADV_NOHUGEPAGE);
#endif
    return m;
}

void free_untouched(void* p, size_t bytes) {
    if (p) munmap(p, bytes);
}

void free_table(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < LARGE_TABLE_BYTES) free(p);
    else munmap(p, bytes);
}

void zero_table(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < LARGE_TABLE_BYTES) memset(p, 0, bytes);
    else touch_in_parallel(static_cast<char*>(p), bytes, true);
}
