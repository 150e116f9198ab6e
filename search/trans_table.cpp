// Transposition table (two halves by side to move, 64-byte buckets of four
// entries) and the sizing of all hash tables.
#include "search/trans_table.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "eval/eval_tables.h"
#include "search/table_memory.h"
#include "search/threads.h"

TransTable trans_table;

namespace {
// Scores beyond this are stored as distances from the node, not the root.
const int MATE_LIKE = 3000;

int type_of(const TTEntry& e) { return (e.flags & 3) + 3; }
int age_of(const TTEntry& e) { return e.flags >> 3; }

size_t half_bytes(uint64_t buckets) { return (size_t)buckets * 4 * sizeof(TTEntry); }

// The last resort of a table that cannot be allocated at all: one bucket.
TTEntry least_table[2][4];

void free_halves() {
    const size_t bytes = half_bytes((uint64_t)trans_table.tt_mask + 1);
    for (TTEntry*& half : trans_table.half) {
        if (half != least_table[0] && half != least_table[1]) free_table(half, bytes);
        half = nullptr;
    }
}

bool alloc_halves(uint32_t buckets) {
    void* a = alloc_table(half_bytes(buckets));
    void* b = a ? alloc_table(half_bytes(buckets)) : nullptr;
    if (!b) {
        free_table(a, half_bytes(buckets));
        return false;
    }
    trans_table.half[0] = static_cast<TTEntry*>(a);
    trans_table.half[1] = static_cast<TTEntry*>(b);
    trans_table.tt_mask = buckets - 1;
    return true;
}

// The bucket count of a table of bytes in all: a power of two, one bucket
// at least, MAX_TRANS_TABLE_MB at most.
uint32_t buckets_within(uint64_t bytes) {
    const uint64_t bucket_pair = 2 * 4 * sizeof(TTEntry);  // a bucket in each half
    const uint64_t most = ((uint64_t)MAX_TRANS_TABLE_MB << 20) / bucket_pair;
    uint64_t buckets = 1;
    while (buckets * 2 * bucket_pair <= bytes && buckets < most) buckets *= 2;
    return (uint32_t)buckets;
}

// At most this share of the memory the system has free goes to the table
// (after the old one is given back): the rest stays for the other programs.
uint64_t table_room(uint64_t available) { return available - available / 16; }

// A table of `buckets`, or the largest that fits the free memory (then
// SIZE_FITTED, with the free megabytes in *free_mb).
SizeResult alloc_within_memory(uint32_t buckets, uint32_t* got, uint64_t* free_mb) {
    free_halves();
    const uint64_t available = available_memory();
    SizeResult r = SIZE_DONE;
    if (available > 0 && (uint64_t)buckets * 2 * 4 * sizeof(TTEntry) > table_room(available)) {
        buckets = buckets_within(table_room(available));
        *free_mb = available >> 20;
        r = SIZE_FITTED;
    }
    const uint32_t asked = buckets;
    if (!alloc_trans_table(buckets)) return SIZE_NO_MEMORY;
    *got = asked;
    return r;
}
}  // namespace

ProbeResult tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move) {
    TTEntry* bucket = trans_table.half[side] + 4 * (size_t)((uint32_t)hkey & trans_table.tt_mask);
    for (int i = 0; i < 4; i++) {
        const TTEntry& e = bucket[i];
        if (e.key != hkey) continue;
        int s = e.score;
        if (s > MATE_LIKE) s -= mate_distance(ply);
        else if (s < -MATE_LIKE) s += mate_distance(ply);
        *score = s;
        *move = e.move;
        int t = type_of(e);
        if (e.depth >= depth) {
            if (t == HASH_EXACT) return PROBE_EXACT;
            if (t == HASH_LOWER && s >= beta) return PROBE_LOWER;
            if (t == HASH_UPPER && s <= alpha) return PROBE_UPPER;
        }
        if (e.depth >= depth - 4 && s < beta && t == HASH_UPPER) return PROBE_AVOID_NULL;
        return PROBE_HIT;
    }
    return PROBE_MISS;
}

// Replacement: an empty slot, else the entry of an older search, else the
// shallowest; the four slots are compared in order and the first best wins.
void tt_store(int side, uint64_t hkey, int depth, int ply, HashFlag type, int score, Move move) {
    TTEntry* bucket = trans_table.half[side] + 4 * (size_t)((uint32_t)hkey & trans_table.tt_mask);
    int stored = score;
    if (score > MATE_LIKE) stored = score + mate_distance(ply);
    else if (score < -MATE_LIKE) stored = score - mate_distance(ply);
    if (depth < 0) depth = 0;
    if (depth > 255) depth = 255;
    uint8_t flags = (uint8_t)((type - 3) | ((trans_table.tt_age & 31) << 3));
    for (int i = 0; i < 4; i++) {
        TTEntry& e = bucket[i];
        if (e.key != hkey) continue;
        if (type == HASH_PV_MOVE && e.move == move) return;
        if (move) e.move = move;
        e.score = (int16_t)stored;
        e.depth = (uint8_t)depth;
        e.flags = flags;
        e.key = hkey;
        return;
    }
    TTEntry* victim = &bucket[0];
    int victim_value = 1 << 30;
    for (int i = 0; i < 4; i++) {
        TTEntry& e = bucket[i];
        int value;
        if (e.key == 0) value = -1000;
        else value = (age_of(e) == (trans_table.tt_age & 31) ? 256 : 0) + e.depth;
        if (value < victim_value) {
            victim_value = value;
            victim = &e;
        }
    }
    victim->key = 0;
    victim->move = move;
    victim->score = (int16_t)stored;
    victim->depth = (uint8_t)depth;
    victim->flags = flags;
    victim->key = hkey;
}

// The old halves go first, so that a table as large as the free memory
// allows can replace one nearly as large. When the new size cannot be had,
// the old size (or the largest smaller one that can) is taken again.
bool alloc_trans_table(uint32_t buckets) {
    const uint32_t old = trans_table.tt_mask + 1;
    if (buckets == 0) buckets = old;
    free_halves();
    if (alloc_halves(buckets)) return true;
    for (uint32_t b = old < buckets ? old : buckets / 2; b >= 1; b /= 2)
        if (alloc_halves(b)) return false;
    trans_table.half[0] = least_table[0];
    trans_table.half[1] = least_table[1];
    trans_table.tt_mask = 0;
    memset(least_table, 0, sizeof(least_table));
    return false;
}

void clear_hash_tables() {
    const size_t bytes = half_bytes((uint64_t)trans_table.tt_mask + 1);
    for (TTEntry* half : trans_table.half) zero_table(half, bytes);
    clear_eval_tables(thread_pool.count);
}

void reset_hash_tables() {
    if (trans_table.tt_mask != START_TABLE_ENTRIES - 1) alloc_trans_table(START_TABLE_ENTRIES);
    if (eval_tables.pawn_mask != START_TABLE_ENTRIES - 1) alloc_pawn_table(0, START_TABLE_ENTRIES);
    if (eval_tables.eval_mask != START_TABLE_ENTRIES - 1) alloc_eval_table(0, START_TABLE_ENTRIES);
    clear_hash_tables();
    trans_table.tt_age = 0;
}

SizeResult fit_trans_table(uint64_t bytes, uint64_t* entries, uint64_t* free_mb) {
    uint32_t got = 0;
    const SizeResult r = alloc_within_memory(buckets_within(bytes), &got, free_mb);
    *entries = 2 * (uint64_t)got;
    return r;
}

SizeResult size_trans_table(long long mb, uint64_t* entries, uint64_t* free_mb) {
    if (mb < 0 || mb > MAX_TRANS_TABLE_MB) return SIZE_BAD;
    const uint64_t x = (uint64_t)mb << 19;
    if (x <= 1) {
        alloc_trans_table(0);
        *entries = 0;
        return SIZE_DONE;
    }
    uint64_t p = 2;
    while (p < x) p <<= 1;
    uint32_t got = 0;
    const SizeResult r = alloc_within_memory((uint32_t)(p / 64), &got, free_mb);
    *entries = 2 * (uint64_t)got;
    return r;
}

uint64_t trans_table_mb() { return ((uint64_t)trans_table.tt_mask + 1) * 2 * 4 * sizeof(TTEntry) >> 20; }
