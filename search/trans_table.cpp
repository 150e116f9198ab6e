// Transposition table (two halves by side to move, 64-byte buckets of four
// entries) and the sizing of all hash tables.
#include "search/trans_table.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "frontend/output.h"
#include "search/threads.h"

uint32_t tt_mask = 255;
uint32_t pawn_mask = 255;
uint32_t eval_mask = 255;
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

bool alloc_pawn_table(int slot, uint32_t entries) {
    if (entries == 0) entries = pawn_mask + 1;
    PawnEntry* t = zero_alloc<PawnEntry>(entries);
    if (!t) return false;
    free(thread_slots[slot].pawn_table);
    thread_slots[slot].pawn_table = t;
    pawn_mask = entries - 1;
    return true;
}

bool alloc_eval_table(int slot, uint32_t entries) {
    if (entries == 0) entries = eval_mask + 1;
    EvalEntry* t = zero_alloc<EvalEntry>(entries);
    if (!t) return false;
    free(thread_slots[slot].eval_table);
    thread_slots[slot].eval_table = t;
    eval_mask = entries - 1;
    return true;
}

void free_thread_tables(int slot) {
    free(thread_slots[slot].pawn_table);
    free(thread_slots[slot].eval_table);
    thread_slots[slot].pawn_table = nullptr;
    thread_slots[slot].eval_table = nullptr;
}

void clear_hash_tables() {
    size_t n = ((size_t)tt_mask + 1) * 4;
    if (tt_half[0]) memset(tt_half[0], 0, n * sizeof(TTEntry));
    if (tt_half[1]) memset(tt_half[1], 0, n * sizeof(TTEntry));
    for (int i = 0; i < thread_count; i++) {
        if (thread_slots[i].pawn_table) memset(thread_slots[i].pawn_table, 0, ((size_t)pawn_mask + 1) * sizeof(PawnEntry));
        if (thread_slots[i].eval_table) memset(thread_slots[i].eval_table, 0, ((size_t)eval_mask + 1) * sizeof(EvalEntry));
    }
}

namespace {
// Smallest power of two >= x (and >= 2), in 32-bit arithmetic.
uint32_t power_above(uint32_t x) {
    uint32_t p = 2;
    while (p < x) p <<= 1;
    return p;
}

// Sizes beyond 32-bit arithmetic or negative: refuse and keep the table.
bool size_ok(const char* cmd, long long mb, long long max_mb) {
    if (mb < 0 || mb > max_mb) {
        print_out("Error (bad size): %s %lld, the table keeps its size (0 to %lld MB)\n", cmd, mb, max_mb);
        return false;
    }
    return true;
}
}  // namespace

void size_trans_table(long long mb) {
    if (!size_ok("ht", mb, 4096)) return;
    uint64_t x = (uint64_t)mb << 19;
    if (x <= 1) {
        alloc_trans_table(0);
        print_out("ht %d X %d = %dMB\n", 0, 64, 0);
        return;
    }
    uint32_t p = x >= (1ULL << 31) ? (1u << 31) : power_above((uint32_t)x);
    uint32_t buckets = p / 64;
    if (!alloc_trans_table(buckets)) {
        print_out("Error (out of memory): ht %lld, the table keeps its size\n", mb);
        return;
    }
    print_out("ht %u X %d = %uMB\n", 2 * buckets, 64, (2 * buckets) >> 14);
}

void size_pawn_table(long long mb) {
    if (!size_ok("pht", mb, 2048)) return;
    uint64_t x = (uint64_t)mb << 20;
    uint32_t entries = 0;
    if (x > 1) entries = (x >= (1ULL << 31) ? (1u << 31) : power_above((uint32_t)x)) / 24;
    uint32_t old = pawn_mask;
    for (int i = 0; i < thread_count; i++) {
        if (!alloc_pawn_table(i, entries)) {
            print_out("Error (out of memory): pht %lld\n", mb);
            // Keep every slot at one size: shrink the ones already replaced back.
            for (int j = 0; j < i; j++) alloc_pawn_table(j, old + 1);
            pawn_mask = old;
            return;
        }
    }
    print_out("pht %u X %d = %uMB\n", entries, 24, (uint32_t)(((uint64_t)entries * 24) >> 20));
}

void size_eval_table(long long mb) {
    if (!size_ok("eht", mb, 2048)) return;
    uint64_t x = (uint64_t)mb << 20;
    uint32_t entries = 0;
    if (x > 1) entries = (x >= (1ULL << 31) ? (1u << 31) : power_above((uint32_t)x)) / 16;
    uint32_t old = eval_mask;
    for (int i = 0; i < thread_count; i++) {
        if (!alloc_eval_table(i, entries)) {
            print_out("Error (out of memory): eht %lld\n", mb);
            for (int j = 0; j < i; j++) alloc_eval_table(j, old + 1);
            eval_mask = old;
            return;
        }
    }
    print_out("eht %u X %d = %uMB\n", entries, 16, entries >> 16);
}
