// The two entry points of the probing library.
//
// Loading only looks at the headers. A 3- or 4-men table is read whole into
// memory of the library's own at its first probe and its checksum checked
// there; until it has passed, no probe answers from it. A 5-men file keeps
// its header, symbol map and block index in memory; a probe decompresses the
// block it needs (checking its checksum) into the block cache shared by all
// threads, unless it is there already. Nothing is mapped, so a file cut
// short on disk, before or after loading, cannot fault a probe.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core.hpp"
#include "io.hpp"
#ifndef EGBB_NO_FIVE
#include "five.hpp"
#include "io5.hpp"
#endif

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

#ifndef EGBB_NO_FIVE
// A 5-men file as the library has seen it; never freed either.
struct Table5State {
    int id;
    FileId file;
    char* path;
    std::atomic<int> state{UNCHECKED};
    std::mutex opening;
    File5 f;                   // open and checked once GOOD
    Table5State* next = nullptr;
};

// The cache of decompressed blocks, shared by all threads. Four ways per set,
// whose sequences and keys share one cache line; each way is a sequence lock:
// a reader copies what it needs and keeps it only if the sequence did not
// move meanwhile, so readers never wait, and a writer that finds the way busy
// just does not store its block.
constexpr int WAYS = 4;
struct alignas(64) SetHead {
    std::atomic<uint64_t> seq[WAYS];  // odd while written
    std::atomic<uint64_t> key[WAYS];  // table + 1 and block, 0 empty
};
struct BlockData {
    std::atomic<uint64_t> word[BLOCK5_BYTES / 8];
};
struct BlockCache {
    SetHead* heads;
    BlockData* data;  // WAYS per set
    uint64_t sets;
};
#endif

struct TableSet {
    Table* tables[NTABLES];
    bool active;               // load type 1 or more: bare kings are a draw
    int load_type;
#ifndef EGBB_NO_FIVE
    Table5State* tables5[NTABLES5];
    BlockCache* cache;
    char* path;                // for files opened at their first probe (load type 2)
#endif
    const TableSet* previous;  // keeps every set reachable
};

TableSet g_empty;
// Published once per load. Earlier sets stay valid, since a probe may still
// be reading one, and loading the same file again reuses its table.
std::atomic<const TableSet*> g_set{&g_empty};
std::mutex g_load_mutex;
Table* g_seen[NTABLES];  // under g_load_mutex

// Standard output belongs to the engine's protocol: fault lines go to the
// engine's own report function when it has handed one (it words them for
// its user), else to standard error. One line per refused file or block.
std::atomic<void (*)(const char*)> g_report{nullptr};

void report_line(const char* line) {
    void (*to)(const char*) = g_report.load(std::memory_order_acquire);
    if (to) to(line);
    else std::fprintf(stderr, "%s\n", line);
}

void report(const char* path, FileFault f) {
    char line[4400];
    std::snprintf(line, sizeof line, "egbb: %s: %s, not used", path, fault_text(f));
    report_line(line);
}

#ifndef EGBB_NO_FIVE
void report_block(const char* path, uint32_t block, FileFault f) {
    char line[4400];
    std::snprintf(line, sizeof line, "egbb: %s: block %u: %s, not used from now on", path, block,
                  fault_text(f));
    report_line(line);
}
#endif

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

#ifndef EGBB_NO_FIVE
Table5State* g_seen5[NTABLES5];  // under g_load_mutex

Table5State* note_table5(const char* file, int id, bool check_now) {
    FileId fid;
    if (!file_id(file, fid)) return nullptr;
    for (Table5State* t = g_seen5[id]; t; t = t->next)
        if (t->file == fid) return t;
    Table5State* t = new Table5State();
    t->id = id;
    t->file = fid;
    t->path = strdup(file);
    if (check_now) {
        FileFault f = t->path ? t->f.open(file, id) : FileFault::NO_MEMORY;
        if (f != FileFault::NONE) report(file, f);
        t->state.store(f == FileFault::NONE ? GOOD : BAD, std::memory_order_relaxed);
    }
    t->next = g_seen5[id];
    g_seen5[id] = t;
    return t;
}

// The table of ending id, opened at its first probe under load type 2.
Table5State* table5_of(const TableSet* set, int id) {
    if (set->load_type == 3) return set->tables5[id];
    static std::atomic<Table5State*> opened[NTABLES5];
    static std::atomic<const TableSet*> opened_for[NTABLES5];
    if (opened_for[id].load(std::memory_order_acquire) == set) return opened[id].load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(g_load_mutex);
    if (opened_for[id].load(std::memory_order_relaxed) != set) {
        char file[4200];
        Table5State* t = table5_path(file, sizeof file, set->path, id) ? note_table5(file, id, false) : nullptr;
        opened[id].store(t, std::memory_order_release);
        opened_for[id].store(set, std::memory_order_release);
    }
    return opened[id].load(std::memory_order_relaxed);
}

bool table5_good(Table5State* t) {
    int state = t->state.load(std::memory_order_acquire);
    if (state == UNCHECKED) {
        std::lock_guard<std::mutex> lock(t->opening);
        state = t->state.load(std::memory_order_acquire);
        if (state == UNCHECKED) {
            FileFault f = t->f.open(t->path, t->id);
            if (f != FileFault::NONE) report(t->path, f);
            state = f == FileFault::NONE ? GOOD : BAD;
            t->state.store(state, std::memory_order_release);
        }
    }
    return state == GOOD;
}

BlockCache* make_cache(int cache_bytes) {
    const uint64_t bytes = cache_bytes > 0 ? uint64_t(cache_bytes) : 0;
    uint64_t sets = bytes / (WAYS * sizeof(BlockData));
    if (sets < 8) sets = 8;
    BlockCache* c = new BlockCache();
    c->heads = new SetHead[sets];
    for (uint64_t i = 0; i < sets; i++)
        for (int w = 0; w < WAYS; w++) {
            c->heads[i].seq[w].store(0, std::memory_order_relaxed);
            c->heads[i].key[w].store(0, std::memory_order_relaxed);
        }
    c->data = new BlockData[WAYS * sets];
    c->sets = sets;
    return c;
}

inline uint64_t mix(uint64_t k) {
    k = (k ^ k >> 30) * 0xbf58476d1ce4e5b9ull;
    k = (k ^ k >> 27) * 0x94d049bb133111ebull;
    return k ^ k >> 31;
}

// The code of position at of table t, from the cache or its block.
bool code5(BlockCache* cache, Table5State* t, uint64_t at, uint16_t& code) {
    const File5& f = t->f;
    const uint32_t k = uint32_t(at / f.h.block_positions), i = uint32_t(at % f.h.block_positions);
    const uint64_t key = uint64_t(t->id + 1) << 32 | k;
    const uint64_t h = mix(key);
    const uint64_t set = h % cache->sets;
    SetHead& head = cache->heads[set];
    const uint32_t byte = f.h.sym_bytes * i;
    for (int w = 0; w < WAYS; w++) {
        const uint64_t v1 = head.seq[w].load(std::memory_order_acquire);
        if ((v1 & 1) || head.key[w].load(std::memory_order_relaxed) != key) continue;
        const uint64_t word = cache->data[set * WAYS + uint64_t(w)].word[byte / 8].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (head.seq[w].load(std::memory_order_relaxed) != v1) continue;
        uint8_t b[8];
        std::memcpy(b, &word, 8);
        code = f.code(b + byte % 8, 0);
        return true;
    }
    uint8_t block[BLOCK5_BYTES];
    FileFault fault;
    if (!f.read_block(k, block, fault)) {
        int expected = GOOD;
        if (t->state.compare_exchange_strong(expected, BAD)) report_block(t->path, k, fault);
        return false;
    }
    code = f.code(block, i);
    // an empty way first, else one in turn
    static std::atomic<uint32_t> turn{0};
    int way = -1;
    for (int w = 0; w < WAYS && way < 0; w++)
        if (head.key[w].load(std::memory_order_relaxed) == 0) way = w;
    if (way < 0) way = int(turn.fetch_add(1, std::memory_order_relaxed) % WAYS);
    std::atomic<uint64_t>& seq = head.seq[way];
    uint64_t v = seq.load(std::memory_order_relaxed);
    if (!(v & 1) && seq.compare_exchange_strong(v, v + 1, std::memory_order_acquire)) {
        std::atomic_thread_fence(std::memory_order_release);
        head.key[way].store(key, std::memory_order_relaxed);
        BlockData& d = cache->data[set * WAYS + uint64_t(way)];
        for (uint32_t j = 0; j < BLOCK5_BYTES / 8; j++) {
            uint64_t word;
            std::memcpy(&word, block + 8 * j, 8);
            d.word[j].store(word, std::memory_order_relaxed);
        }
        seq.store(v + 2, std::memory_order_release);
    }
    return true;
}

int probe5(const TableSet* set, const Board& b) {
    if (set->load_type < 2 || !set->cache) return UNKNOWN;
    int id;
    uint64_t at;
    if (!locate5(b, id, at)) return UNKNOWN;
    Table5State* t = table5_of(set, id);
    if (!t || !table5_good(t)) return UNKNOWN;
    uint16_t code;
    if (!code5(set->cache, t, at, code)) return UNKNOWN;
    return score5(code, b);
}
#endif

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
    std::lock_guard<std::mutex> lock(g_load_mutex);
    const TableSet* current = g_set.load(std::memory_order_relaxed);
    TableSet* set = new TableSet();
    set->previous = current;
    set->active = load_type >= 1;
    set->load_type = load_type;
    for (int i = 0; i < NTABLES && load_type >= 1; i++) {
        char file[4200];
        set->tables[i] = table_path(file, sizeof file, path, i) ? open_table(file, i) : nullptr;
    }
#ifndef EGBB_NO_FIVE
    // 5-men files: all checked now (3) or each at its first probe (2).
    if (load_type == 2 || load_type == 3) {
        set->path = strdup(path ? path : "");
        set->cache = make_cache(cache_bytes);
        for (int i = 0; i < NTABLES5 && load_type == 3; i++) {
            char file[4200];
            set->tables5[i] = table5_path(file, sizeof file, path, i) ? note_table5(file, i, true) : nullptr;
        }
    }
#else
    (void)cache_bytes;
#endif
    g_set.store(set, std::memory_order_release);
}

// Optional: where the library's fault lines go (null: standard error). The
// function may be called from any thread that probes, once per fault.
__attribute__((visibility("default"))) void set_egbb_report(void (*report)(const char* line)) {
    g_report.store(report, std::memory_order_release);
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
        if (!man_of_code(pieces[i], b.colour[b.n], b.type[b.n])) return UNKNOWN;
        b.sq[b.n++] = squares[i];
    }
    if (!board_valid(b)) return UNKNOWN;
    if (b.n == 0) return 0;
#ifndef EGBB_NO_FIVE
    if (b.n == 3) return probe5(set, b);
#else
    if (b.n == 3) return UNKNOWN;
#endif
    int id;
    size_t at;
    if (!locate(b, id, at) || !set->tables[id]) return UNKNOWN;
    const uint8_t* data = table_data(set->tables[id]);
    return data ? score_of(data[at]) : UNKNOWN;
}

}  // extern "C"
