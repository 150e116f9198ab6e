// Transposition table (two halves by side to move, 64-byte buckets of four
// entries) and the sizing of all hash tables.
#include "search/trans_table.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "eval/eval_tables.h"
#include "search/threads.h"

uint32_t tt_mask = 255;
int tt_age = 0;

namespace {
TTEntry* tt_half[2] = {nullptr, nullptr};

const int MATE_LIKE = 3000;

int type_of(const TTEntry& e) { return (e.flags & 3) + 3; }
int age_of(const TTEntry& e) { return e.flags >> 3; }

template <typename T>
T* zero_alloc(size_t count) {
    return static_cast<T*>(calloc(count, sizeof(T)));
}
}  // namespace

int tt_probe(int side, uint64_t hkey, int depth, int ply, int alpha, int beta, int* score, Move* move) {
    TTEntry* bucket = tt_half[side] + 4 * ((uint32_t)hkey & tt_mask);
    for (int i = 0; i < 4; i++) {
        const TTEntry& e = bucket[i];
        if (e.key != hkey) continue;
        int s = e.score;
        if (s > MATE_LIKE) s -= 40 * (ply + 1);
        else if (s < -MATE_LIKE) s += 40 * (ply + 1);
        *score = s;
        *move = e.move;
        int t = type_of(e);
        if (e.depth >= depth) {
            if (t == HASH_EXACT) return 3;
            if (t == HASH_LOWER && s >= beta) return 5;
            if (t == HASH_UPPER && s <= alpha) return 4;
        }
        if (e.depth >= depth - 4 && s < beta && t == HASH_UPPER) return 1;
        return 2;
    }
    return 0;
}

// Replacement: an empty slot, else the entry of an older search, else the
// shallowest; the four slots are compared in order and the first best wins.
void tt_store(int side, uint64_t hkey, int depth, int ply, int type, int score, Move move) {
    TTEntry* bucket = tt_half[side] + 4 * ((uint32_t)hkey & tt_mask);
    int stored = score;
    if (score > MATE_LIKE) stored = score + 40 * (ply + 1);
    else if (score < -MATE_LIKE) stored = score - 40 * (ply + 1);
    if (depth < 0) depth = 0;
    if (depth > 255) depth = 255;
    uint8_t flags = (uint8_t)((type - 3) | ((tt_age & 31) << 3));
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
        else value = (age_of(e) == (tt_age & 31) ? 256 : 0) + e.depth;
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
    if (buckets == 0) buckets = tt_mask + 1;
    TTEntry* a = zero_alloc<TTEntry>((size_t)buckets * 4);
    TTEntry* b = a ? zero_alloc<TTEntry>((size_t)buckets * 4) : nullptr;
    if (!a || !b) {
        free(a);
        free(b);
        return false;
    }
    free(tt_half[0]);
    free(tt_half[1]);
    tt_half[0] = a;
    tt_half[1] = b;
    tt_mask = buckets - 1;
    return true;
}

void clear_hash_tables() {
    size_t n = ((size_t)tt_mask + 1) * 4;
    if (tt_half[0]) memset(tt_half[0], 0, n * sizeof(TTEntry));
    if (tt_half[1]) memset(tt_half[1], 0, n * sizeof(TTEntry));
    clear_eval_tables(thread_count);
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
