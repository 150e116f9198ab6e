// Endgame bitbase interface: loading the library and probing it.
#pragma once
#include <atomic>

struct SearchWorker;

extern char egbb_path[256];
extern int egbb_cache_size;
extern int egbb_load_type;
extern std::atomic<int> egbb_loaded;
extern std::atomic<bool> egbb_loader_done;

void* egbb_loader_thread(void*);
int load_bitbases(const char* path, int cache_bytes);
bool probe_bitbase(SearchWorker& w, int* score);
bool probe_bitbases_in_search(SearchWorker& w);
