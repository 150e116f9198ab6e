// Transposition table (two halves by side to move, 64-byte buckets of four
// entries) and the sizing of all hash tables.
#include "search/trans_table.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "eval/eval_tables.h"
#include "search/threads.h"

TransTable trans_table;

namespace {
// Scores beyond this are stored as distances from the node, not the root.
const int MATE_LIKE = 3000;

int type_of(const TTEntry& e) { return (e.flags & 3) + 3; }
int age_of(const TTEntry& e) { return e.flags >> 3; }

template <typename T>
T* zero_alloc(size_t count) {
    return static_cast<T*>(calloc(count, sizeof(T)));
}
}  // namespace

ProbeResult tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move) {
    TTEntry* bucket = trans_table.half[side] + 4 * ((uint32_t)hkey & trans_table.tt_mask);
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
    TTEntry* bucket = trans_table.half[side] + 4 * ((uint32_t)hkey & trans_table.tt_mask);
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

bool alloc_trans_table(uint32_t buckets) {
    if (buckets == 0) buckets = trans_table.tt_mask + 1;
    TTEntry* a = zero_alloc<TTEntry>((size_t)buckets * 4);
    TTEntry* b = a ? zero_alloc<TTEntry>((size_t)buckets * 4) : nullptr;
    if (!a || !b) {
        free(a);
        free(b);
        return false;
    }
    free(trans_table.half[0]);
    free(trans_table.half[1]);
    trans_table.half[0] = a;
    trans_table.half[1] = b;
    trans_table.tt_mask = buckets - 1;
    return true;
}

void clear_hash_tables() {
    size_t n = ((size_t)trans_table.tt_mask + 1) * 4;
    for (TTEntry* half : trans_table.half)
        if (half) memset(half, 0, n * sizeof(TTEntry));
    clear_eval_tables(thread_count);
}

void reset_hash_tables() {
    if (trans_table.tt_mask != START_TABLE_ENTRIES - 1) alloc_trans_table(START_TABLE_ENTRIES);
    if (eval_tables.pawn_mask != START_TABLE_ENTRIES - 1) alloc_pawn_table(0, START_TABLE_ENTRIES);
    if (eval_tables.eval_mask != START_TABLE_ENTRIES - 1) alloc_eval_table(0, START_TABLE_ENTRIES);
    clear_hash_tables();
}

SizeResult fit_trans_table(uint64_t bytes, uint32_t* entries) {
    const uint64_t bucket_pair = 2 * 4 * sizeof(TTEntry);  // a bucket in each half
    uint64_t buckets = 1;
    while (buckets * 2 * bucket_pair <= bytes && buckets < (1u << 25)) buckets *= 2;
    if (!alloc_trans_table((uint32_t)buckets)) return SIZE_NO_MEMORY;
    *entries = (uint32_t)(2 * buckets);
    return SIZE_DONE;
}

SizeResult size_trans_table(long long mb, uint32_t* entries) {
    if (mb < 0 || mb > MAX_TRANS_TABLE_MB) return SIZE_BAD;
    uint64_t x = (uint64_t)mb << 19;
    if (x <= 1) {
        alloc_trans_table(0);
        *entries = 0;
        return SIZE_DONE;
    }
    uint32_t p = x >= (1ULL << 31) ? (1u << 31) : power_of_two_above((uint32_t)x);
    uint32_t buckets = p / 64;
    if (!alloc_trans_table(buckets)) return SIZE_NO_MEMORY;
    *entries = 2 * buckets;
    return SIZE_DONE;
}
