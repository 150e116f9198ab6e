// The two entry points of the probing library.

#include <atomic>
#include <mutex>

#include "core.hpp"
#include "io.hpp"

using namespace egbb;

namespace {

struct TableSet {
    const uint8_t* tabs[NTABLES];
    bool active;               // load type 1 or more: bare kings are a draw
    const TableSet* previous;  // keeps every set reachable
};

TableSet g_empty;
// Published once per load. Earlier sets stay valid, since a probe may still
// be reading one, and loading the same file again reuses its mapping.
std::atomic<const TableSet*> g_set{&g_empty};
std::mutex g_load_mutex;

struct Mapping {
    FileId id;
    const uint8_t* data;
};
Mapping g_mapped[NTABLES][4];
int g_nmapped[NTABLES];

const uint8_t* open_table(const char* file, int table) {
    FileId id;
    if (!file_id(file, id)) return nullptr;
    for (int i = 0; i < g_nmapped[table]; i++)
        if (g_mapped[table][i].id == id) return g_mapped[table][i].data;
    const uint8_t* data = map_table(file, table);
    if (data && g_nmapped[table] < 4) g_mapped[table][g_nmapped[table]++] = Mapping{id, data};
    return data;
}

constexpr int UNKNOWN = 99999;

// Engine piece code to (colour, type); false for anything but a non-king man.
bool man_of_code(int code, int& colour, int& type) {
    static const int types[7] = {NO_TYPE, NO_TYPE, QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
    if (code < 2 || code > 12 || code == 7) return false;
    colour = code > 7 ? BLACK : WHITE;
    type = types[code > 7 ? code - 6 : code];
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void load_egbb_5men(char* path, int cache_bytes, int load_type) {
    (void)cache_bytes;  // files are mapped, the page cache does the caching
    std::lock_guard<std::mutex> lock(g_load_mutex);
    const TableSet* current = g_set.load(std::memory_order_relaxed);
    TableSet* set = new TableSet();
    set->previous = current;
    set->active = load_type >= 1;
    for (int i = 0; i < NTABLES && load_type >= 1; i++) {
        char file[4200];
        set->tabs[i] = table_path(file, sizeof file, path, i) ? open_table(file, i) : nullptr;
    }
    g_set.store(set, std::memory_order_release);
}

__attribute__((visibility("default"))) int probe_egbb_5men(int player, int w_king, int b_king, int piece1,
                                                           int square1, int piece2, int square2, int piece3,
                                                           int square3) {
    const TableSet* set = g_set.load(std::memory_order_acquire);
    if (!set->active || (player != 0 && player != 1)) return UNKNOWN;
    Board b;
    b.stm = player;
    b.king[WHITE] = w_king;
    b.king[BLACK] = b_king;
    b.n = 0;
    const int pieces[3] = {piece1, piece2, piece3}, squares[3] = {square1, square2, square3};
    for (int i = 0; i < 3; i++) {
        if (pieces[i] == 0) continue;  // unused pair
        if (b.n == 2) return UNKNOWN;  // five men
        if (!man_of_code(pieces[i], b.colour[b.n], b.type[b.n])) return UNKNOWN;
        b.sq[b.n++] = squares[i];
    }
    if (!board_valid(b)) return UNKNOWN;
    return score_of(lookup(b, set->tabs));
}

}  // extern "C"
