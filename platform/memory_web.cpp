// Memory in the browser build: one linear heap that grows up to its limit,
// no pages to map or to give back in part.
#include "platform/memory.h"
#include <emscripten.h>
#include <emscripten/heap.h>
#include <cstdlib>
#include <cstring>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

uint64_t available_memory() {
    const size_t most = emscripten_get_heap_max(), now = emscripten_get_heap_size();
    return most > now ? most - now : 0;
}

int processor_count() {
#ifdef __EMSCRIPTEN_PTHREADS__
    const int n = emscripten_num_logical_cores();
    return n > 0 ? n : 1;
#else
    return 1;
#endif
}

namespace {
// The heap is reused: memory from malloc is not known to be zero.
void* zeroed(size_t bytes, size_t align) {
    void* p = nullptr;
    if (posix_memalign(&p, align, bytes ? bytes : 1) != 0) return nullptr;
    memset(p, 0, bytes);
    return p;
}
}  // namespace

void* map_table_pages(size_t bytes, bool) { return zeroed(bytes, 4096); }

void* map_small_pages(size_t bytes) { return zeroed(bytes, 64); }

void unmap_pages(void* p, size_t) { free(p); }
