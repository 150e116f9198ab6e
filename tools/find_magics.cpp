// One-off search for slider multipliers; its output is committed in
// board/tables.cpp. Rows a1..h1 keep the published multipliers.
#include <cstdio>
#include <vector>
#include "board/slider_magics.h"

static uint64_t state = 0x243F6A8885A308D3ULL;
static uint64_t rnd() {
    state ^= state >> 12; state ^= state << 25; state ^= state >> 27;
    return state * 2685821657736338717ULL;
}

static bool works(int s, uint64_t magic, const int dirs[4][2]) {
    Bitboard mask = slider::relevance_mask(s, dirs);
    int bits = __builtin_popcountll(mask);
    std::vector<Bitboard> used(1u << bits, ~0ULL);
    for (unsigned k = 0; k < (1u << bits); k++) {
        Bitboard occ = slider::subset(mask, k);
        Bitboard att = slider::walk_attacks(s, occ, dirs);
        unsigned idx = (unsigned)((occ * magic) >> (64 - bits));
        if (used[idx] == ~0ULL) used[idx] = att;
        else if (used[idx] != att) return false;
    }
    return true;
}

int main() {
    const char* names[2] = {"rook", "bishop"};
    for (int kind = 0; kind < 2; kind++) {
        const int (*dirs)[2] = kind == 0 ? slider::rook_dirs : slider::bishop_dirs;
        printf("%s:\n", names[kind]);
        for (int s = 0; s < 64; s++) {
            uint64_t m;
            do m = rnd() & rnd() & rnd(); while (!works(s, m, dirs));
            printf("0x%llxULL,%s", (unsigned long long)m, s % 4 == 3 ? "\n" : " ");
        }
    }
}
