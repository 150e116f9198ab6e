// Board geometry, table layout, indexing and move generation shared by the
// generator and the probing library. Nothing here allocates or depends on
// anything outside the C++ standard headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace egbb {

enum PieceType { QUEEN, ROOK, BISHOP, KNIGHT, PAWN, NO_TYPE };
enum Colour { WHITE, BLACK };

inline int file_of(int s) { return s & 7; }
inline int rank_of(int s) { return s >> 3; }
inline uint64_t bit(int s) { return uint64_t(1) << s; }

// A position with the two kings and up to three further men.
struct Board {
    int stm;        // side to move
    int king[2];    // by colour
    int n;          // men besides the kings
    int type[3];
    int colour[3];
    int sq[3];
};

// Stored byte per position: 0 draw, 1 + d for a result after d plies
// (d odd: the side to move mates, d even: it is mated), 255 not a legal position.
constexpr uint8_t ILLEGAL = 255;
constexpr int MAX_PLIES = 253;

inline bool is_win(uint8_t v) { return v != 0 && v != ILLEGAL && ((v - 1) & 1); }
inline bool is_loss(uint8_t v) { return v != 0 && v != ILLEGAL && !((v - 1) & 1); }

constexpr int NTABLES = 35;
constexpr int NONE = -1;
constexpr uint32_t NO_INDEX = 0xffffffffu;

struct TableInfo {
    char name[8];       // "kqkr": white men after the first k, black men after the second
    int n;              // men besides the kings: 1 or 2
    int type[2];        // men in index order: white strongest first, then black
    int colour[2];
    bool pawns;         // only left-right symmetry applies
    bool same;          // two identical men, stored as an unordered pair
    uint32_t range[2];  // 64 squares, or 48 for a pawn
    uint32_t size;      // positions per side to move
    int ndeps;
    int deps[12];       // tables reached by a capture or a promotion
};

struct Core {
    uint64_t king_att[64], knight_att[64], pawn_att[2][64];
    uint64_t between[64][64];
    uint8_t line[64][64];       // 0 not aligned, 1 rank or file, 2 diagonal
    int8_t ray[64][8][8];       // squares outward in each direction, -1 ends
    int8_t xf[8][64];           // bit 0 mirrors files, bit 1 ranks, bit 2 then transposes
    int8_t tri_xf[64];          // a symmetry taking the square into a1-d1-d4
    int16_t kp_index[2][64][64];// king pair number, pawnless [0] / with pawns [1]; -1 none
    int8_t kp_king[2][1806][2];
    int nkp[2];
    uint16_t pair_lo[2016], pair_hi[2016];
    uint32_t tri[64];           // s*(s-1)/2
    TableInfo tables[NTABLES];
    int16_t table_by_key[1296];
    Core();
};
extern const Core core;

// ---- attacks -------------------------------------------------------------

inline uint64_t occupancy(const Board& b) {
    uint64_t o = bit(b.king[0]) | bit(b.king[1]);
    for (int i = 0; i < b.n; i++) o |= bit(b.sq[i]);
    return o;
}

inline bool piece_attacks(int type, int colour, int from, int to, uint64_t occ) {
    switch (type) {
    case KNIGHT: return core.knight_att[from] >> to & 1;
    case PAWN: return core.pawn_att[colour][from] >> to & 1;
    case BISHOP: return core.line[from][to] == 2 && !(core.between[from][to] & occ);
    case ROOK: return core.line[from][to] == 1 && !(core.between[from][to] & occ);
    case QUEEN: return core.line[from][to] != 0 && !(core.between[from][to] & occ);
    }
    return false;
}

inline bool attacked(const Board& b, int s, int by, uint64_t occ) {
    if (core.king_att[b.king[by]] >> s & 1) return true;
    for (int i = 0; i < b.n; i++)
        if (b.colour[i] == by && piece_attacks(b.type[i], by, b.sq[i], s, occ)) return true;
    return false;
}

inline bool in_check(const Board& b, int side) {
    return attacked(b, b.king[side], side ^ 1, occupancy(b));
}

// Distinct squares, no pawn on the first or last rank, kings apart, and the
// side not to move not in check; at most three men besides the kings.
bool board_valid(const Board& b);

// ---- tables and indexing ---------------------------------------------------

// Orders the men for their table (swapping colours when Black has the stronger
// set) and returns the table number, or NONE for bare kings or more than two men.
int normalize(const Board& in, Board& out);

inline uint32_t raw_index(const TableInfo& t, const Board& b, int x) {
    const int8_t* f = core.xf[x];
    int kp = core.kp_index[t.pawns][f[b.king[0]]][f[b.king[1]]];
    if (kp < 0) return NO_INDEX;
    uint32_t r0 = uint32_t(f[b.sq[0]] - (t.type[0] == PAWN ? 8 : 0));
    if (t.n == 1) return uint32_t(kp) * t.range[0] + r0;
    uint32_t r1 = uint32_t(f[b.sq[1]] - (t.type[1] == PAWN ? 8 : 0));
    if (t.same) {
        if (r0 > r1) { uint32_t s = r0; r0 = r1; r1 = s; }
        return uint32_t(kp) * (t.range[0] * (t.range[0] - 1) / 2) + core.tri[r1] + r0;
    }
    return (uint32_t(kp) * t.range[0] + r0) * t.range[1] + r1;
}

inline bool on_diagonal(int s) { return file_of(s) == rank_of(s); }

// Index of a valid board whose men are in table order. Pawnless positions
// that are their own mirror image along a1-h8 have two entries; the smaller
// index is the one used.
inline uint32_t index_of(const TableInfo& t, const Board& b) {
    if (t.pawns) return raw_index(t, b, file_of(b.king[0]) > 3 ? 1 : 0);
    int x = core.tri_xf[b.king[0]];
    uint32_t i = raw_index(t, b, x);
    if (on_diagonal(core.xf[x][b.king[0]])) {
        uint32_t j = raw_index(t, b, x ^ 4);
        if (j < i) i = j;
    }
    return i;
}

// Board of an index; false when two men would share a square.
bool decode(const TableInfo& t, uint32_t idx, int stm, Board& b);

// Table and place in its body (both sides to move) of a valid board with one
// or two men besides the kings; false for any other.
bool locate(const Board& b, int& table, size_t& at);

// Stored byte of any position with at most two men besides the kings, looked
// up in tabs (one data pointer per table, both sides to move, null when
// absent). 0 for bare kings, ILLEGAL when the table is missing.
uint8_t lookup(const Board& b, const uint8_t* const* tabs);

// ---- moves -----------------------------------------------------------------

inline void remove_man(Board& b, int i) {
    for (int j = i; j + 1 < b.n; j++) {
        b.type[j] = b.type[j + 1];
        b.colour[j] = b.colour[j + 1];
        b.sq[j] = b.sq[j + 1];
    }
    b.n--;
}

inline int man_at(const Board& b, int s) {
    for (int i = 0; i < b.n; i++)
        if (b.sq[i] == s) return i;
    return NONE;
}

// Calls f(next, conversion) for each legal move of a valid board; conversion
// is true for captures and promotions. Stops as soon as f returns false and
// then returns false. With ConversionsOnly the other moves are skipped.
template <bool ConversionsOnly = false, class F>
bool for_each_move(const Board& b, F&& f) {
    const int us = b.stm, them = us ^ 1;
    const uint64_t occ = occupancy(b);
    uint64_t own = bit(b.king[us]);
    for (int i = 0; i < b.n; i++)
        if (b.colour[i] == us) own |= bit(b.sq[i]);
    const uint64_t blocked = own | bit(b.king[them]);
    // Out of check, a man off every line through its own king cannot expose it.
    const bool checked = in_check(b, us);

    auto play = [&](int mover, int to, int promo) -> bool {
        Board nb = b;
        bool conv = promo != NO_TYPE;
        const bool safe = mover >= 0 && !checked && !core.line[b.sq[mover]][b.king[us]];
        if (mover < 0) nb.king[us] = to; else nb.sq[mover] = to;
        if (promo != NO_TYPE) nb.type[mover] = promo;
        int victim = man_at(b, to);
        if (victim != NONE) { remove_man(nb, victim); conv = true; }
        if (!safe && in_check(nb, us)) return true;
        nb.stm = them;
        return f(static_cast<const Board&>(nb), conv);
    };

    const uint64_t targets = ConversionsOnly ? occ & ~blocked : ~blocked;
    for (uint64_t t = core.king_att[b.king[us]] & targets; t; t &= t - 1)
        if (!play(-1, __builtin_ctzll(t), NO_TYPE)) return false;

    for (int i = 0; i < b.n; i++) {
        if (b.colour[i] != us) continue;
        const int from = b.sq[i];
        switch (b.type[i]) {
        case KNIGHT:
            for (uint64_t t = core.knight_att[from] & targets; t; t &= t - 1)
                if (!play(i, __builtin_ctzll(t), NO_TYPE)) return false;
            break;
        case PAWN: {
            const int step = us == WHITE ? 8 : -8;
            const int last = us == WHITE ? 7 : 0;
            auto pawn_to = [&](int to) -> bool {
                if (rank_of(to) != last) return (ConversionsOnly && !(occ & bit(to))) || play(i, to, NO_TYPE);
                for (int p = QUEEN; p <= KNIGHT; p++)
                    if (!play(i, to, p)) return false;
                return true;
            };
            int to = from + step;
            if (!(occ & bit(to))) {
                if (!pawn_to(to)) return false;
                int start = us == WHITE ? 1 : 6;
                if (!ConversionsOnly && rank_of(from) == start && !(occ & bit(to + step)))
                    if (!play(i, to + step, NO_TYPE)) return false;
            }
            for (uint64_t t = core.pawn_att[us][from] & occ & ~blocked; t; t &= t - 1)
                if (!pawn_to(__builtin_ctzll(t))) return false;
            break;
        }
        default: {
            int d0 = b.type[i] == BISHOP ? 4 : 0;
            int d1 = b.type[i] == ROOK ? 4 : 8;
            for (int d = d0; d < d1; d++) {
                for (const int8_t* r = core.ray[from][d]; *r >= 0; r++) {
                    if (blocked & bit(*r)) break;
                    if ((!ConversionsOnly || (occ & bit(*r))) && !play(i, *r, NO_TYPE)) return false;
                    if (occ & bit(*r)) break;
                }
            }
        }
        }
    }
    return true;
}

// Calls f(prev) for each valid board prev from which the side that is not to
// move in b reached b with a move that neither captured nor promoted; with
// Pawns false, pawn moves are left out as well.
template <bool Pawns = true, class F>
void for_each_unmove(const Board& b, F&& f) {
    const int them = b.stm ^ 1;
    const uint64_t occ = occupancy(b);
    const int own_king = b.king[b.stm];
    // Unchecked in b, the side to move can be in check before the un-move only
    // through the man that moved: from where it came, or by the line it left.
    const bool checked = attacked(b, own_king, them, occ);
    Board pb = b;
    pb.stm = them;
    auto emit = [&]() {
        if (!attacked(pb, own_king, them, occupancy(pb))) f(static_cast<const Board&>(pb));
    };
    auto emit_man = [&](int i, int at) {
        if (checked || core.line[at][own_king]) emit();
        else if (!piece_attacks(pb.type[i], them, pb.sq[i], own_king, occupancy(pb))) f(static_cast<const Board&>(pb));
    };

    const int k = b.king[them];
    for (uint64_t t = core.king_att[k] & ~occ; t; t &= t - 1) {
        int s = __builtin_ctzll(t);
        if (core.king_att[s] >> own_king & 1) continue;
        pb.king[them] = s;
        if (checked || core.line[k][own_king]) emit();
        else f(static_cast<const Board&>(pb));
    }
    pb.king[them] = k;

    for (int i = 0; i < b.n; i++) {
        if (b.colour[i] != them) continue;
        const int at = b.sq[i];
        switch (b.type[i]) {
        case KNIGHT:
            for (uint64_t t = core.knight_att[at] & ~occ; t; t &= t - 1) {
                pb.sq[i] = __builtin_ctzll(t);
                emit_man(i, at);
            }
            break;
        case PAWN: {
            if (!Pawns) break;
            const int back = them == WHITE ? -8 : 8;
            const int from = at + back;
            const int r = rank_of(from);
            if (r >= 1 && r <= 6 && !(occ & bit(from))) {
                pb.sq[i] = from;
                emit_man(i, at);
                int double_rank = them == WHITE ? 3 : 4;
                if (rank_of(at) == double_rank && !(occ & bit(from + back))) {
                    pb.sq[i] = from + back;
                    emit_man(i, at);
                }
            }
            break;
        }
        default: {
            int d0 = b.type[i] == BISHOP ? 4 : 0;
            int d1 = b.type[i] == ROOK ? 4 : 8;
            for (int d = d0; d < d1; d++)
                for (const int8_t* r = core.ray[at][d]; *r >= 0 && !(occ & bit(*r)); r++) {
                    pb.sq[i] = *r;
                    emit_man(i, at);
                }
        }
        }
        pb.sq[i] = at;
    }
}

// ---- file format -----------------------------------------------------------

// A file is this header followed by the bytes of all White-to-move positions
// and then those of all Black-to-move positions (the body). Numbers are
// little-endian.
struct FileHeader {
    char magic[8];      // "QEGBDTM", version byte last
    char name[8];
    uint32_t size;      // positions per side to move
    uint32_t max_plies; // longest distance stored
    uint32_t checksum[2];  // body_checksum of the body, low half first
};
static_assert(sizeof(FileHeader) == 32, "header layout");
extern const char FILE_MAGIC[8];
constexpr int FILE_VERSION = 2;  // 1 had no checksum
constexpr const char* FILE_SUFFIX = ".qbb";

int score_of(uint8_t v);  // engine score of a stored byte, 99999 for ILLEGAL

}  // namespace egbb
