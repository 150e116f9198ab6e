#include "board/tables.h"
#include <cstdio>
#include <cstdlib>
#include "board/psq_table.h"
#include "board/slider_magics.h"

int pcsq[13][128];

const char piece_letters[] = "_KQRBNPkqrbnpZ";
const int piece_type[16] = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 13, 0, 0};
const int material_value[16] = {0, 0, 9, 5, 3, 3, 1, 0, 9, 5, 3, 3, 1, 0, 0, 0};
const int attack_flag[16] = {0, 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 64, 0, 0, 0};
const int pawn_dir[2] = {16, -16};

LineEntry line_table_storage[257];
Bitboard square_mask[128];
Bitboard knight_attacks[64];
Bitboard king_attacks[64];

namespace {

// Rows a1..h1 are the published multipliers; the rest were found by tools/find_magics.cpp.
const uint64_t rook_magic[64] = {
    0x80001020400080ULL, 0x40001000200040ULL, 0x80081000200080ULL, 0x80040800100080ULL,
    0x80020400080080ULL, 0x80010200040080ULL, 0x80008001000200ULL, 0x80002040800100ULL,
    0x1a80800040006089ULL, 0x280802001400081ULL, 0x8005004410600100ULL, 0x2002042008810ULL,
    0x402000810200600ULL, 0x8440800401800200ULL, 0x1022004200080401ULL, 0x8092000101408422ULL,
    0x28000c003601440ULL, 0x2001404010002002ULL, 0x490011012000ULL, 0x4301010008201000ULL,
    0x81010004580010ULL, 0x1401010002080400ULL, 0x22040090012208ULL, 0x420000408401ULL,
    0x2400082800021c4ULL, 0x81400440201000ULL, 0x400100080600083ULL, 0x20100080180084ULL,
    0x20880080040080ULL, 0xa000102801044020ULL, 0x1290102400118a08ULL, 0x281001100009242ULL,
    0x48008040008002a0ULL, 0x8004804004802002ULL, 0x8c8410139002000ULL, 0x8010021301002008ULL,
    0x3088080080800401ULL, 0x134004100400200ULL, 0x224104000810ULL, 0x402004086000504ULL,
    0x1008422400c8002ULL, 0x4402010014000ULL, 0x404e00051050040ULL, 0x280201a00420010ULL,
    0x8100880011010044ULL, 0x4004000200808004ULL, 0x483028220c0015ULL, 0x888400460009ULL,
    0x480288003004100ULL, 0x208408112002200ULL, 0x1010200610048080ULL, 0x8008008028100080ULL,
    0x4108018008040180ULL, 0x4040800400020080ULL, 0x87d080250098400ULL, 0x18502420c3830200ULL,
    0x10110015c0800221ULL, 0x110082005028c2ULL, 0x4084051208202ULL, 0x9005000a0080501ULL,
    0x6002000820100c02ULL, 0x2000804300912ULL, 0x420600448c180102ULL, 0x40084c22302ULL,
};

const uint64_t bishop_magic[64] = {
    0x2020202020200ULL, 0x2020202020000ULL, 0x4010202000000ULL, 0x4040080000000ULL,
    0x1104000000000ULL, 0x821040000000ULL, 0x410410400000ULL, 0x104104104000ULL,
    0x10510a009140180ULL, 0x1114080a00820210ULL, 0x8000100882184010ULL, 0x4401082052400000ULL,
    0x900040421000000ULL, 0x84228804400594ULL, 0x8612410110022004ULL, 0x2000010082012010ULL,
    0x4d29040490100229ULL, 0x10222004188880ULL, 0x4004024820202200ULL, 0x4c00180411d400ULL,
    0x144000200b40304ULL, 0x1204010042020eULL, 0x2220101b00400ULL, 0x8080200082880800ULL,
    0x40526c0090800ULL, 0x2031040420042c00ULL, 0x1008080004004010ULL, 0x450140220401020ULL,
    0x5010000104011ULL, 0x1020000480400ULL, 0x2240082050100ULL, 0x2060410815302ULL,
    0x1002100421112020ULL, 0x402100481030800ULL, 0x850528200102400ULL, 0x9010020081480080ULL,
    0x2008400820202ULL, 0x20004280030080ULL, 0x831c50100140401ULL, 0x504010200006880ULL,
    0x4100808001400ULL, 0x300621210002010ULL, 0x149524028101000ULL, 0x800104010448200ULL,
    0x8060600411001012ULL, 0x4010c1100100a320ULL, 0x18408420c048040ULL, 0x8d180091000284ULL,
    0x7480c420204800ULL, 0x2611802100000ULL, 0x2091381900000ULL, 0x4000020220880080ULL,
    0x9100821030004ULL, 0x210410809030011ULL, 0x2004040c88020200ULL, 0x8080104002400ULL,
    0x202320210220808ULL, 0x600104106a82004ULL, 0x1080027500491000ULL, 0x2008502c1420612ULL,
    0x50000a102400ULL, 0x8201002100102ULL, 0x105400d0400a202ULL, 0x8040220401022100ULL,
};

struct SliderTable {
    Bitboard mask[64];
    uint64_t magic[64];
    int shift[64];
    int block[64];
};

SliderTable bishop_info, rook_info;
Bitboard bishop_table[5248];
Bitboard rook_table[102400];

void build_slider(SliderTable& t, Bitboard* table, int table_size, const uint64_t* magics, const int dirs[4][2]) {
    int next = 0;
    for (int s = 0; s < 64; s++) {
        t.mask[s] = slider::relevance_mask(s, dirs);
        t.magic[s] = magics[s];
        int bits = popcount(t.mask[s]);
        t.shift[s] = 64 - bits;
        t.block[s] = next;
        next += 1 << bits;
        if (next > table_size) { fprintf(stderr, "slider table overflow\n"); abort(); }
        for (int i = t.block[s]; i < next; i++) table[i] = ~0ULL;
        for (unsigned k = 0; k < (1u << bits); k++) {
            Bitboard occ = slider::subset(t.mask[s], k);
            Bitboard att = slider::walk_attacks(s, occ, dirs);
            Bitboard& slot = table[t.block[s] + ((occ * t.magic[s]) >> t.shift[s])];
            // A multiplier that folds two occupancies with different attacks is a build fault.
            if (slot != ~0ULL && slot != att) { fprintf(stderr, "bad slider multiplier on %d\n", s); abort(); }
            slot = att;
        }
    }
}

int bitscan_table[64];

int fold_index(Bitboard x) {
    uint32_t f = (uint32_t)x ^ (uint32_t)(x >> 32);
    return (int)((f * 0x78291ACFu) >> 26);
}

}  // namespace

void init_line_table() {
    for (auto& e : line_table_storage) e = LineEntry{0, 0};
    line_table_storage[128 + 15].flags |= 32;
    line_table_storage[128 + 17].flags |= 32;
    line_table_storage[128 - 15].flags |= 64;
    line_table_storage[128 - 17].flags |= 64;
    const int L[8] = {1, -1, 16, -16, 17, -17, 15, -15};
    const int N[8] = {18, -18, 14, -14, 33, -33, 31, -31};
    for (int i = 0; i < 8; i++) {
        line_table_storage[128 + L[i]].flags |= 1;
        line_table_storage[128 + N[i]].flags |= 16;
        for (int k = 1; k <= 7; k++) {
            LineEntry& e = line_table_storage[128 + k * L[i]];
            e.step = (int8_t)L[i];
            e.flags |= i < 4 ? 6 : 10;
        }
    }
}

void init_bitboard_tables() {
    build_slider(bishop_info, bishop_table, 5248, bishop_magic, slider::bishop_dirs);
    build_slider(rook_info, rook_table, 102400, rook_magic, slider::rook_dirs);
    for (int i = 0; i < 128; i++) square_mask[i] = 0;
    for (int r = 0; r < 8; r++)
        for (int f = 0; f < 8; f++) square_mask[r * 16 + f] = 1ULL << (r * 8 + f);
    const int kn[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (int s = 0; s < 64; s++) {
        int r = s >> 3, f = s & 7;
        Bitboard n = 0, k = 0;
        for (auto& d : kn) {
            int rr = r + d[0], ff = f + d[1];
            if (rr >= 0 && rr < 8 && ff >= 0 && ff < 8) n |= 1ULL << (rr * 8 + ff);
        }
        for (int dr = -1; dr <= 1; dr++)
            for (int df = -1; df <= 1; df++) {
                int rr = r + dr, ff = f + df;
                if ((dr || df) && rr >= 0 && rr < 8 && ff >= 0 && ff < 8) k |= 1ULL << (rr * 8 + ff);
            }
        knight_attacks[s] = n;
        king_attacks[s] = k;
    }
    for (int i = 0; i < 64; i++) {
        Bitboard x = (i == 63) ? ~0ULL : ((1ULL << (i + 1)) - 1);
        bitscan_table[fold_index(x)] = from64(i);
    }
}

Bitboard bishop_attacks(int s, Bitboard occ) {
    const SliderTable& t = bishop_info;
    return bishop_table[t.block[s] + (((occ & t.mask[s]) * t.magic[s]) >> t.shift[s])];
}

Bitboard rook_attacks(int s, Bitboard occ) {
    const SliderTable& t = rook_info;
    return rook_table[t.block[s] + (((occ & t.mask[s]) * t.magic[s]) >> t.shift[s])];
}

int first_square(Bitboard b) { return bitscan_table[fold_index(b ^ (b - 1))]; }
