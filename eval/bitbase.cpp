// Loading the endgame bitbase library at run time and probing it.
#include "eval/bitbase.h"
#include <dlfcn.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "eval/library_file.h"
#include "frontend/output.h"
#include "search/root_search.h"
#include "search/worker.h"

char egbb_path[256] = "./egbb/";
int egbb_cache_size = 4;
int egbb_load_type = 1;
std::atomic<int> egbb_loaded{0};
std::atomic<bool> egbb_loader_done{false};

namespace {
typedef int (*ProbeFunction)(int, int, int, int, int, int, int, int, int);
typedef void (*LoadFunction)(char*, int, int);
std::atomic<ProbeFunction> probe_function{nullptr};

const char* const library_name = sizeof(void*) == 4 ? "endprobe.so" : "endprobe64.so";
}  // namespace

int load_bitbases(const char* path, int cache_bytes) {
    char buf[256];
    size_t len = strlen(path);
    size_t need = len + 1 + strlen(library_name);
    if (need >= sizeof(buf)) {
        print_out("EgbbProbe not Loaded!\n");
        return 0;
    }
    strcpy(buf, path);
    if (len > 0 && path[len - 1] != '/' && path[len - 1] != '\\') strcat(buf, strchr(path, '\\') ? "\\" : "/");
    strcat(buf, library_name);
    // The loader trusts the file: a damaged one would crash it. A name
    // without a slash is left to the loader's own search path.
    char why[128];
    const bool want_64bit = sizeof(void*) == 8;
    if (strchr(buf, '/') && access(buf, F_OK) == 0 && !check_shared_library(buf, want_64bit, why, sizeof(why))) {
        print_out("EgbbProbe not Loaded! (%s: %s)\n", buf, why);
        return 0;
    }
    void* lib = dlopen(buf, RTLD_LAZY);
    if (!lib) {
        print_out("EgbbProbe not Loaded!\n");
        return 0;
    }
    LoadFunction load = (LoadFunction)dlsym(lib, "load_egbb_5men");
    ProbeFunction probe = (ProbeFunction)dlsym(lib, "probe_egbb_5men");
    if (!load || !probe) {
        print_out("EgbbProbe not Loaded!\n");
        return 0;
    }
    probe_function = probe;
    char path_copy[256];
    snprintf(path_copy, sizeof(path_copy), "%s", path);
    load(path_copy, cache_bytes, egbb_load_type);
    return 1;
}

void* egbb_loader_thread(void*) {
    int t0 = get_time_ms();
    int cache_bytes = egbb_cache_size < 0 ? 0 : (egbb_cache_size > 2047 ? 2047 << 20 : egbb_cache_size << 20);
    egbb_loaded = load_bitbases(egbb_path, cache_bytes);
    print_out("loading_time = %ds\n", (get_time_ms() - t0) / 1000);
    egbb_loader_done = true;
    return nullptr;
}

namespace {
// The tables know no en-passant right, so where the capture is legal their
// value may be wrong and the search must look at the position itself.
bool en_passant_capture_legal(SearchWorker& w) {
    if (!w.epsquare) return false;
    const int pawn = w.player * 6 + PAWN, behind = w.epsquare - pawn_dir[w.player];
    for (int from : {behind - 1, behind + 1}) {
        if (w.board[from] != pawn) continue;
        w.make_move(make_move_word(from, w.epsquare, pawn, w.opponent * 6 + PAWN, 0, MOVE_EP));
        bool legal = !w.attacked(w.player, w.king_square(w.opponent));
        w.unmake_move();
        if (legal) return true;
    }
    return false;
}
}  // namespace

bool probe_bitbase(SearchWorker& w, int* score) {
    ProbeFunction probe = probe_function;
    if (!probe) return false;
    if (en_passant_capture_legal(w)) {
        *score = NO_BITBASE;
        return false;
    }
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

bool probe_bitbases_in_search(SearchWorker& w) {
    if (!egbb_loaded || w.all_man_count > 5) return false;
    const int ply = w.ply;
    const int limit = egbb_ply_limit;
    if (ply < limit) {
        Move last = ply > 0 ? (w.cur - 1)->current_move : 0;
        if (!(move_captured(last) || move_promotion(last) || piece_type[move_piece(last)] == PAWN)) return false;
    } else if (ply > limit) {
        if (!(egbb_load_type > 0 && (w.all_man_count < 5 || egbb_load_type == 3))) return false;
    }
    int v;
    if (!probe_bitbase(w, &v)) return false;
    w.egbb_probes++;
    if (v > 0) v -= 40 * (ply + 1);
    else if (v < 0) v += 40 * (ply + 1);
    w.cur->best_score = v;
    return true;
}
