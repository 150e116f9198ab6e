// Memory as each system hands it out: what is free, the processors the
// process may use, and whole pages that read as zero until written.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes the system can give now without swapping, within the process's own
// limits; 0 when unknown.
uint64_t available_memory();
// The processors the process may run on (at least 1).
int processor_count();
// Zero pages aligned for huge pages, which are asked for when huge_pages
// is set and the system offers them; nullptr when refused.
void* map_table_pages(size_t bytes, bool huge_pages);
// Zero pages in small pages, backed only when first written; nullptr when refused.
void* map_small_pages(size_t bytes);
void unmap_pages(void* p, size_t bytes);
