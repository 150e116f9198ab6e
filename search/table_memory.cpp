#include "search/table_memory.h"
#include <pthread.h>
#include <cstdlib>
#include <cstring>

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

}  // namespace

int touch_threads(size_t bytes) {
    int n = processor_count();
    const size_t by_size = bytes / BYTES_PER_TOUCH_THREAD;
    if ((size_t)n > by_size) n = by_size > 0 ? (int)by_size : 1;
    return n < MOST_TOUCH_THREADS ? n : MOST_TOUCH_THREADS;
}

void* alloc_table(size_t bytes) {
    if (bytes < LARGE_TABLE_BYTES) return calloc(bytes ? bytes : 1, 1);
    char* p = static_cast<char*>(map_table_pages(bytes, want_huge_pages()));
    if (p) touch_in_parallel(p, bytes, false);
    return p;
}

void* alloc_untouched(size_t bytes) { return map_small_pages(bytes); }

void free_untouched(void* p, size_t bytes) { unmap_pages(p, bytes); }

void free_table(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < LARGE_TABLE_BYTES) free(p);
    else unmap_pages(p, bytes);
}

void zero_table(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < LARGE_TABLE_BYTES) memset(p, 0, bytes);
    else touch_in_parallel(static_cast<char*>(p), bytes, true);
}
