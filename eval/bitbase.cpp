// Loading the endgame bitbase library at run time and probing it.
#include "eval/bitbase.h"
#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "board/position.h"

BitbaseSettings bitbase_settings;
std::atomic<int> egbb_loaded{0};

namespace {
typedef int (*ProbeFunction)(int, int, int, int, int, int, int, int, int);
typedef void (*LoadFunction)(char*, int, int);
std::atomic<ProbeFunction> probe_function{nullptr};

const char* const library_name = sizeof(void*) == 4 ? "endprobe.so" : "endprobe64.so";
}  // namespace

bool load_bitbases(const BitbaseSettings& settings) {
    const char* path = settings.egbb_path;
    const int size = settings.egbb_cache_size;
    const int cache_bytes = size < 0 ? 0 : (size > 2047 ? 2047 << 20 : size << 20);
    char buf[256];
    size_t len = strlen(path);
    size_t need = len + 1 + strlen(library_name);
    if (need >= sizeof(buf)) return false;
    strcpy(buf, path);
    if (len > 0 && path[len - 1] != '/' && path[len - 1] != '\\') strcat(buf, strchr(path, '\\') ? "\\" : "/");
    strcat(buf, library_name);
    void* lib = dlopen(buf, RTLD_LAZY);
    if (!lib) return false;
    LoadFunction load = (LoadFunction)dlsym(lib, "load_egbb_5men");
    ProbeFunction probe = (ProbeFunction)dlsym(lib, "probe_egbb_5men");
    if (!load || !probe) return false;
    probe_function = probe;
    char path_copy[256];
    snprintf(path_copy, sizeof(path_copy), "%s", path);
    load(path_copy, cache_bytes, settings.egbb_load_type);
    egbb_loaded = 1;
    return true;
}

bool probe_bitbase(const Position& w, int* score) {
    ProbeFunction probe = probe_function;
    if (!probe) return false;
    int piece[3] = {0, 0, 0}, square[3] = {0, 0, 0};
    int n = 0;
    const int order[10] = {WPAWN, WKNIGHT, WBISHOP, WROOK, WQUEEN, BPAWN, BKNIGHT, BBISHOP, BROOK, BQUEEN};
    for (int code : order)
        for (const ListNode* x = w.piece_list[code]; x && n < 3; x = x->next) {
            piece[n] = code;
            square[n] = to64(x->square);
            n++;
        }
    int v = probe(w.player, to64(w.king_square(0)), to64(w.king_square(1)), piece[0], square[0], piece[1], square[1],
                  piece[2], square[2]);
    *score = v;
    return v != NO_BITBASE;
}
