// The two entry points of the probing library.
//
// Loading only looks at the headers. A table is read whole into memory of
// the library's own at its first probe and its checksum checked there;
// until it has passed, no probe answers from it. Nothing is mapped, so a
// file cut short on disk, before or after loading, cannot fault a probe.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core.hpp"
#include "io.hpp"

using namespace egbb;

namespace {

enum TableState { UNCHECKED, GOOD, BAD };

// One file as the library has seen it. Never freed: a probe may still be
// reading any table it was handed.
struct Table {
    int id;
    FileId file;
    char* path;
    std::atomic<int> state{UNCHECKED};
    std::mutex reading;            // held by the one thread that reads the file
    const uint8_t* data = nullptr; // the body, once GOOD
    Table* next = nullptr;         // other files seen for the same ending
};

struct TableSet {
    Table* tables[NTABLES];
    bool active;               // load type 1 or more: bare kings are a draw
    const TableSet* previous;  // keeps every set reachable
};

TableSet g_empty;
// Published once per load. Earlier sets stay valid, since a probe may still
// be reading one, and loading the same file again reuses its table.
std::atomic<const TableSet*> g_set{&g_empty};
std::mutex g_load_mutex;
Table* g_seen[NTABLES];  // under g_load_mutex

// Standard output belongs to the engine's protocol: faults go to standard error.
void report(const char* path, FileFault f) {
    std::fprintf(stderr, "egbb: %s: %s, not used\n", path, fault_text(f));
}

Table* open_table(const char* file, int id) {
    FileId fid;
    if (!file_id(file, fid)) return nullptr;
    for (Table* t = g_seen[id]; t; t = t->next)
        if (t->file == fid) return t;
    Table* t = new Table();
    t->id = id;
    t->file = fid;
    t->path = strdup(file);
    FileFault f = t->path ? check_table_header(file, id) : FileFault::NO_MEMORY;
    if (f != FileFault::NONE) {
        report(file, f);
        t->state.store(BAD, std::memory_order_relaxed);
    }
    t->next = g_seen[id];
    g_seen[id] = t;
    return t;
}

// The body of a table known to be good, reading and checking it first if
// no probe has yet; null when it is not usable.
const uint8_t* table_data(Table* t) {
    int state = t->state.load(std::memory_order_acquire);
    if (state == UNCHECKED) {
        std::lock_guard<std::mutex> lock(t->reading);
        state = t->state.load(std::memory_order_acquire);
        if (state == UNCHECKED) {
            FileFault f;
            t->data = read_table(t->path, t->id, f);
            if (!t->data) report(t->path, f);
            state = t->data ? GOOD : BAD;
            t->state.store(state, std::memory_order_release);
        }
    }
    return state == GOOD ? t->data : nullptr;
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
    (void)cache_bytes;  // tables are read whole at their first probe
    std::lock_guard<std::mutex> lock(g_load_mutex);
    const TableSet* current = g_set.load(std::memory_order_relaxed);
    TableSet* set = new TableSet();
    set->previous = current;
    set->active = load_type >= 1;
    for (int i = 0; i < NTABLES && load_type >= 1; i++) {
        char file[4200];
        set->tables[i] = table_path(file, sizeof file, path, i) ? open_table(file, i) : nullptr;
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
    if (b.n == 0) return 0;
    int id;
    size_t at;
    if (!locate(b, id, at) || !set->tables[id]) return UNKNOWN;
    const uint8_t* data = table_data(set->tables[id]);
    return data ? score_of(data[at]) : UNKNOWN;
}

}  // extern "C"
