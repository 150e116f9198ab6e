// Loading the endgame bitbase library at run time and probing it.
#include "eval/bitbase.h"
#include <cstdio>
#include <cstring>
#include "board/position.h"
#include "eval/library_file.h"
#include "platform/library.h"

BitbaseSettings bitbase_settings;
std::atomic<int> egbb_loaded{0};

namespace {
typedef int (*ProbeFunction)(int, int, int, int, int, int, int, int, int);
typedef void (*LoadFunction)(char*, int, int);
typedef void (*ReportFunction)(const char*);
typedef void (*SetReportFunction)(ReportFunction);
std::atomic<ProbeFunction> probe_function{nullptr};
ReportFunction fault_report = nullptr;
}  // namespace

void set_bitbase_fault_report(void (*report)(const char* line)) { fault_report = report; }

bool load_bitbases(const BitbaseSettings& settings, char* why, size_t why_size) {
    if (why_size) why[0] = 0;
    const char* path = settings.egbb_path;
    const int size = settings.egbb_cache_size;
    const int cache_bytes = size < 0 ? 0 : (size > 2047 ? 2047 << 20 : size << 20);
    char buf[256];
    size_t len = strlen(path);
    // endprobe64.so, endprobe.so in the 32-bit build; .dll on Windows
    char library[32];
    snprintf(library, sizeof(library), "%s%s", sizeof(void*) == 4 ? "endprobe" : "endprobe64", shared_library_suffix);
    size_t need = len + 1 + strlen(library);
    if (need >= sizeof(buf)) return false;
    strcpy(buf, path);
    if (len > 0 && path[len - 1] != '/' && path[len - 1] != '\\') strcat(buf, strchr(path, '\\') ? "\\" : "/");
    strcat(buf, library);
    // The loader trusts the file: a damaged one would crash it. A name
    // without a folder is left to the loader's own search path.
    char fault[128];
    const bool want_64bit = sizeof(void*) == 8;
    if (path_has_folder(buf) && path_exists(buf) && !check_shared_library(buf, want_64bit, fault, sizeof(fault))) {
        snprintf(why, why_size, "%s: %s", buf, fault);
        return false;
    }
    void* lib = open_shared_library(buf);
    if (!lib) return false;
    LoadFunction load = (LoadFunction)shared_library_function(lib, "load_egbb_5men");
    ProbeFunction probe = (ProbeFunction)shared_library_function(lib, "probe_egbb_5men");
    if (!load || !probe) return false;
    // A library without the hook writes its fault lines on standard error.
    SetReportFunction set_report = (SetReportFunction)shared_library_function(lib, "set_egbb_report");
    if (set_report) set_report(fault_report);
    probe_function = probe;
    char path_copy[256];
    snprintf(path_copy, sizeof(path_copy), "%s", path);
    load(path_copy, cache_bytes, settings.egbb_load_type);
    egbb_loaded = 1;
    return true;
}

namespace {
// The tables know no en-passant right, so where the capture is legal their
// value may be wrong and the search must look at the position itself.
bool en_passant_capture_legal(Position& p) {
    if (!p.epsquare) return false;
    const int pawn = p.player * 6 + PAWN, behind = p.epsquare - pawn_dir[p.player];
    const int froms[2] = {behind - 1, behind + 1};
    for (int from : froms) {
        if (p.board[from] != pawn) continue;
        p.make_move(make_move_word(from, p.epsquare, pawn, p.opponent * 6 + PAWN, 0, MOVE_EP));
        bool legal = !p.attacked(p.player, p.king_square(p.opponent));
        p.unmake_move();
        if (legal) return true;
    }
    return false;
}
}  // namespace

bool probe_bitbase(Position& w, int* score) {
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
