// Memory of the hash tables: large tables are taken from the system in
// whole pages, in huge pages where it offers them, and touched by several
// threads at once, so that neither the resize nor the first search stalls
// on faulting in gigabytes page by page.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/memory.h"  // available_memory

// A zero-filled block; nullptr when the system refuses it. Blocks of at
// least LARGE_TABLE_BYTES are mapped apart, aligned for huge pages and
// touched by touch_threads() threads; smaller ones come from the heap.
const size_t LARGE_TABLE_BYTES = (size_t)2 << 20;
void* alloc_table(size_t bytes);
void free_table(void* p, size_t bytes);
// Fills a block of alloc_table with zero bytes, large ones in parallel.
void zero_table(void* p, size_t bytes);

// Fresh zero pages, page-aligned, in small pages, which the system backs
// only when they are first written; nullptr when it refuses them.
void* alloc_untouched(size_t bytes);
void free_untouched(void* p, size_t bytes);

// The threads that touch a large table: one per processor the engine may
// run on, at most 32, and no more than one per 64 MB.
int touch_threads(size_t bytes);
