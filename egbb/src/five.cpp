/*
 * Gives each board with three men besides the kings a table and a place in it, turns places back
 * into boards, and converts table values to engine scores. A board is first put into table order,
 * which picks the table, then numbered in mixed radix: pawn sets, king pair, piece sets. decode5
 * takes that number apart again, and NearIndex5 patches a known index after one quiet move. All of
 * this rests on layouts and counting tables built once, by the first call of core5(), and only
 * read afterwards.
 */
#include "five.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace egbb {

// Eight bytes with no terminating zero, so it has to be compared by length, not as a string.
const char FILE5_MAGIC[8] = {'Q', 'E', 'G', 'B', '5', 'D', 'Z', FILE5_VERSION};

namespace {

// Table number by material_key5, filled by the Core5 constructor; -1 marks men that no table holds
// in that order.
int16_t g_by_key[1000];
// Declared ahead for the Core5 constructor: going through normalize5 there would enter core5()
// again while its static object is still being built.
int normalize5_now(const Board& in, Board& out);

// Each man is one decimal digit, colour * 5 + type, so keys stay below 1000: digits 0, 1 and 6
// give 16. The key depends on the order of the men, so they must be sorted first.
int material_key5(const int* colour, const int* type) {
    return ((colour[0] * 5 + type[0]) * 10 + colour[1] * 5 + type[1]) * 10 + colour[2] * 5 + type[2];
}

// Men in table order: white before black, stronger before weaker.
void sort_men(Board& b) {
    for (int i = 1; i < b.n; i++)
        for (int j = i; j > 0; j--) {
            int a = b.colour[j - 1] * 8 + b.type[j - 1], c = b.colour[j] * 8 + b.type[j];
            // The men before i are already sorted, so the first pair in order ends the pass.
            // Identical men keep their order, which is harmless because group_squares sorts their
            // squares.
            if (a <= c) break;
            std::swap(b.colour[j - 1], b.colour[j]);
            std::swap(b.type[j - 1], b.type[j]);
            std::swap(b.sq[j - 1], b.sq[j]);
        }
}

// Number of a sorted set of squares (each below 64) in the combinatorial number system.
inline uint32_t set_number(const Core5& c, const int* s, int k) {
    uint32_t n = 0;
    // Squares must ascend and differ. 2, 5, 9 give C(2,1) + C(5,2) + C(9,3) = 2 + 10 + 84 = 96,
    // and 0, 1, 2 give 0, so the numbers have no gaps.
    for (int i = 0; i < k; i++) n += c.binom[s[i]][i + 1];
    return n;
}

void set_of_number(const Core5& c, uint32_t n, int k, int* s) {
    if (k == 1) s[0] = int(n);
    else if (k == 2) { s[0] = core.pair_lo[n]; s[1] = core.pair_hi[n]; }
    else { s[0] = c.triple[n][0]; s[1] = c.triple[n][1]; s[2] = c.triple[n][2]; }
}

// Pawns stand on squares 8 to 55; shifted to 0 to 47, a set of k needs only C(48, k) numbers.
inline int pawn_base(int type) { return type == PAWN ? 8 : 0; }

// Squares of group g of a board in table order, shifted for pawns and sorted.
inline void group_squares(const Table5& t, const Board& b, const int8_t* f, int g, int* s) {
    const int first = t.group_first[g], k = t.group_size[g], base = pawn_base(t.type[first]);
    // Mapping through f can change the order of the squares, so the sorting has to come after it.
    for (int i = 0; i < k; i++) s[i] = f[b.sq[first + i]] - base;
    if (k >= 2 && s[1] < s[0]) std::swap(s[0], s[1]);
    if (k == 3) {
        if (s[2] < s[1]) std::swap(s[1], s[2]);
        if (s[1] < s[0]) std::swap(s[0], s[1]);
    }
}

// Numbers the board as seen through symmetry x; choosing x is left to index5. The last group is
// the lowest digit of its part, an order that decode5 and NearIndex5::set depend on.
uint64_t raw_index5(const Table5& t, const Board& b, int x) {
    const Core5& c = core5();
    const int8_t* f = core.xf[x];
    const int kp = core.kp_index[t.pawns][f[b.king[0]]][f[b.king[1]]];
    if (kp < 0) return NO_INDEX64;
    uint32_t pawn_raw = 0, piece = 0;
    int s[3];
    int g = 0;
    for (; g < t.npawn_groups; g++) {
        group_squares(t, b, f, g, s);
        pawn_raw = pawn_raw * c.binom[48][t.group_size[g]] + set_number(c, s, t.group_size[g]);
    }
    for (; g < t.npawn_groups + t.npiece_groups; g++) {
        group_squares(t, b, f, g, s);
        piece = piece * c.binom[64][t.group_size[g]] + set_number(c, s, t.group_size[g]);
    }
    const uint32_t place = t.pawns ? t.pawn_place[pawn_raw] : 0;
    return (uint64_t(place) * t.nkp + uint64_t(kp)) * t.piece_range + piece;
}

}  // namespace

Core5::Core5() {
    for (int n = 0; n <= 64; n++)
        for (int k = 0; k < 4; k++) {
            uint64_t v = 1;
            // The division leaves no remainder: after step i, v is C(n, i + 1).
            for (int i = 0; i < k; i++) v = v * uint64_t(n - i) / uint64_t(i + 1);
            binom[n][k] = n < k ? 0 : uint32_t(v);
        }
    for (int a = 0; a < 64; a++)
        for (int b2 = a + 1; b2 < 64; b2++)
            for (int c = b2 + 1; c < 64; c++) {
                uint32_t n = binom[a][1] + binom[b2][2] + binom[c][3];
                triple[n][0] = uint8_t(a);
                triple[n][1] = uint8_t(b2);
                triple[n][2] = uint8_t(c);
            }
    for (int16_t& k : g_by_key) k = -1;

    int nt = 0;
    auto add = [&](int nw, const int* w, int black) {
        Table5& t = tables[nt];
        // The group and dependency counters start from this zero fill, which also terminates the
        // name of at most five letters.
        std::memset(&t, 0, sizeof t);
        int len = 0;
        t.name[len++] = 'k';
        for (int i = 0; i < nw; i++) t.name[len++] = "qrbnp"[w[i]];
        t.name[len++] = 'k';
        if (black != NO_TYPE) t.name[len++] = "qrbnp"[black];
        t.nw = nw;
        t.nb = black != NO_TYPE;
        for (int i = 0; i < nw; i++) { t.type[i] = w[i]; t.colour[i] = WHITE; }
        if (t.nb) { t.type[nw] = black; t.colour[nw] = BLACK; }
        for (int i = 0; i < 3; i++) t.pawns = t.pawns || t.type[i] == PAWN;
        t.nkp = uint32_t(core.nkp[t.pawns]);
        // groups: pawns first, then pieces, each a run of identical men
        int order[2][3], count[2] = {0, 0};
        for (int i = 0; i < 3; i++) order[t.type[i] == PAWN ? 0 : 1][count[t.type[i] == PAWN ? 0 : 1]++] = i;
        int g = 0;
        for (int kind = 0; kind < 2; kind++) {
            for (int j = 0; j < count[kind]; j++) {
                int i = order[kind][j];
                // Sorted men put identical ones side by side. The colour test keeps the two rooks
                // of kqrkr in separate groups.
                if (j > 0 && t.type[i] == t.type[i - 1] && t.colour[i] == t.colour[i - 1]) {
                    t.group_size[g - 1]++;
                } else {
                    t.group_first[g] = i;
                    t.group_size[g] = 1;
                    g++;
                    (kind == 0 ? t.npawn_groups : t.npiece_groups)++;
                }
            }
        }
        uint32_t pawn_raw_count = 1;
        t.piece_range = 1;
        for (int k = 0; k < t.npawn_groups; k++) pawn_raw_count *= binom[48][t.group_size[k]];
        for (int k = t.npawn_groups; k < g; k++) t.piece_range *= binom[64][t.group_size[k]];
        t.pawn_configs = pawn_raw_count;
        t.size = uint64_t(t.pawn_configs) * t.nkp * t.piece_range;
        g_by_key[material_key5(t.colour, t.type)] = int16_t(nt);
        nt++;
    };
    // Three white men give 35 combinations, and the two against one below give 15 * 5 = 75,
    // together the 110 of NTABLES5.
    for (int a = 0; a < 5; a++)
        for (int b2 = a; b2 < 5; b2++)
            for (int c = b2; c < 5; c++) {
                int w[3] = {a, b2, c};
                add(3, w, NO_TYPE);
            }
    for (int a = 0; a < 5; a++)
        for (int b2 = a; b2 < 5; b2++)
            for (int c = 0; c < 5; c++) {
                int w[2] = {a, b2};
                add(2, w, c);
            }

    // Pawn sets in level order, and what each table depends on.
    for (int id = 0; id < nt; id++) {
        Table5& t = tables[id];
        if (t.pawns) {
            std::vector<std::pair<int, uint32_t>> sets;
            for (uint32_t raw = 0; raw < t.pawn_configs; raw++) {
                uint32_t rest = raw;
                int level = 0;
                // The last pawn group is the lowest digit of raw, so it comes off first.
                for (int k = t.npawn_groups - 1; k >= 0; k--) {
                    const int size = t.group_size[k];
                    const uint32_t n = rest % binom[48][size];
                    rest /= binom[48][size];
                    int s[3];
                    set_of_number(*this, n, size, s);
                    for (int i = 0; i < size; i++) {
                        const int r = rank_of(s[i] + 8);
                        level += t.colour[t.group_first[k]] == WHITE ? r - 1 : 6 - r;
                    }
                }
                // Negated so that the most advanced sets sort first. A pawn push raises the level,
                // so it leads to an earlier place.
                sets.emplace_back(-level, raw);
            }
            std::stable_sort(sets.begin(), sets.end());
            t.pawn_place = new uint32_t[t.pawn_configs];
            t.pawn_raw = new uint32_t[t.pawn_configs];
            // No negated level is positive, so the first set opens a level whatever its value.
            int last = 1;
            for (uint32_t p = 0; p < t.pawn_configs; p++) {
                t.pawn_place[sets[p].second] = p;
                t.pawn_raw[p] = sets[p].second;
                if (sets[p].first != last) {
                    last = sets[p].first;
                    t.level_first[t.nlevels++] = p;
                }
            }
            t.level_first[t.nlevels] = t.pawn_configs;
        } else {
            t.nlevels = 1;
            t.level_first[0] = 0;
            t.level_first[1] = 1;
        }
        auto dep4 = [&](const Board& m) {
            Board out;
            int d = m.n == 0 ? NONE : normalize(m, out);
            if (d == NONE) return;
            for (int j = 0; j < t.ndeps4; j++)
                if (t.deps4[j] == d) return;
            t.deps4[t.ndeps4++] = d;
        };
        auto dep5 = [&](const Board& m) {
            Board out;
            int d = normalize5_now(m, out);
            for (int j = 0; j < t.ndeps5; j++)
                if (t.deps5[j] == d) return;
            t.deps5[t.ndeps5++] = d;
        };
        Board m{};
        m.n = 3;
        for (int i = 0; i < 3; i++) { m.type[i] = t.type[i]; m.colour[i] = t.colour[i]; }
        // -1 means no capture. In kqpkr that case gives the promotions kqqkr, kqrkr, kqbkr and
        // kqnkr; taking the rook gives kqpk and, when the pawn promotes as well, kqqk, kqrk, kqbk
        // and kqnk.
        for (int victim = -1; victim < 3; victim++) {
            Board r = m;
            if (victim >= 0) {
                remove_man(r, victim);
                dep4(r);
            }
            for (int j = 0; j < r.n; j++) {
                if (r.type[j] != PAWN) continue;
                for (int p = QUEEN; p <= KNIGHT; p++) {
                    Board q = r;
                    q.type[j] = p;
                    if (q.n == 3) dep5(q); else dep4(q);
                }
            }
        }
    }
}

const Core5& core5() {
    // Built on first use; threads that arrive meanwhile wait until the construction is finished.
    static const Core5 c;
    return c;
}

int normalize5(const Board& in, Board& out) {
    // Called for its side effect: before the constructor runs, g_by_key is all zero and would send
    // any material to table 0.
    core5();
    return normalize5_now(in, out);
}

namespace {
// Three men never split evenly, so one side has at least two and becomes White. Swapping colours
// also passes the move and flips the ranks, so that pawns keep their direction: a2 (8) ^ 56 is a7
// (48).
int normalize5_now(const Board& in, Board& out) {
    if (in.n != 3) return NONE;
    int nb = 0;
    for (int i = 0; i < 3; i++) nb += in.colour[i] == BLACK;
    out = in;
    if (nb >= 2) {
        out.stm ^= 1;
        out.king[0] = in.king[1] ^ 56;
        out.king[1] = in.king[0] ^ 56;
        for (int i = 0; i < 3; i++) {
            out.colour[i] ^= 1;
            out.sq[i] ^= 56;
        }
    }
    sort_men(out);
    return g_by_key[material_key5(out.colour, out.type)];
}
}  // namespace

uint64_t index5(const Table5& t, const Board& b) {
    // Pawns have a direction, so only the left-right mirror is available here.
    if (t.pawns) return raw_index5(t, b, file_of(b.king[0]) > 3 ? 1 : 0);
    const int x = core.tri_xf[b.king[0]];
    uint64_t i = raw_index5(t, b, x);
    // With the white king on the diagonal, frames x and x ^ 4 both fit. Taking the smaller index
    // gives both mirror images the same one; NO_INDEX64 is the largest value, so it loses to any
    // real index.
    if (on_diagonal(core.xf[x][b.king[0]])) {
        uint64_t j = raw_index5(t, b, x ^ 4);
        if (j < i) i = j;
    }
    return i;
}

// Expects idx below t.size. The board comes out in table order and is filled in even when the
// result is false.
bool decode5(const Table5& t, uint64_t idx, int stm, Board& b) {
    const Core5& c = core5();
    uint64_t piece = idx % t.piece_range;
    idx /= t.piece_range;
    const uint32_t kp = uint32_t(idx % t.nkp);
    const uint32_t place = uint32_t(idx / t.nkp);
    b.stm = stm;
    b.king[0] = core.kp_king[t.pawns][kp][0];
    b.king[1] = core.kp_king[t.pawns][kp][1];
    b.n = 3;
    for (int i = 0; i < 3; i++) { b.type[i] = t.type[i]; b.colour[i] = t.colour[i]; }
    uint32_t pawn_raw = t.pawns ? t.pawn_raw[place] : 0;
    const int ng = t.npawn_groups + t.npiece_groups;
    // Runs backwards because the last group is the lowest digit of its part.
    for (int g = ng - 1; g >= 0; g--) {
        const int size = t.group_size[g];
        uint32_t n;
        if (g >= t.npawn_groups) {
            n = uint32_t(piece % c.binom[64][size]);
            piece /= c.binom[64][size];
        } else {
            n = pawn_raw % c.binom[48][size];
            pawn_raw /= c.binom[48][size];
        }
        int s[3];
        set_of_number(c, n, size, s);
        const int base = pawn_base(t.type[t.group_first[g]]);
        for (int i = 0; i < size; i++) b.sq[t.group_first[g] + i] = s[i] + base;
    }
    uint64_t occ = bit(b.king[0]) | bit(b.king[1]);
    for (int i = 0; i < 3; i++) {
        // Groups are numbered independently, so men of different groups can land on one square;
        // men of one group cannot.
        if (occ & bit(b.sq[i])) return false;
        occ |= bit(b.sq[i]);
    }
    return true;
}

// Keeps pointers to t and b, so both must stay alive and unchanged while index_of is in use. Pawn
// groups are not prepared, hence no pawn moves.
void NearIndex5::set(const Table5& t, const Board& b, uint64_t idx) {
    t_ = &t;
    b_ = &b;
    idx_ = idx;
    kp_ = int(idx / t.piece_range % t.nkp);
    // With a pawnless king on the diagonal, index5 picks the smaller of two frames, and moving a
    // piece may change which one that is.
    usable_ = t.pawns || !on_diagonal(b.king[0]);
    const Core5& c = core5();
    c_ = &c;
    if (!usable_) return;
    const int8_t* f = core.xf[0];
    uint64_t mult = 1;
    for (int g = t.npawn_groups + t.npiece_groups - 1; g >= t.npawn_groups; g--) {
        int s[3];
        group_squares(t, b, f, g, s);
        number_[g] = set_number(c, s, t.group_size[g]);
        // Weight of one step in this group's number: in kqrkb the bishop has 1, the rook 64 and
        // the queen 4096.
        mult_[g] = mult;
        mult *= c.binom[64][t.group_size[g]];
        for (int k = 0; k < t.group_size[g]; k++) group_[t.group_first[g] + k] = g;
    }
}

uint64_t NearIndex5::king_moved(int side, int to) const {
    // b decoded from its index is in the identity frame; so is the new
    // board if its white king stays on files a-d (pawns) or in a1-d1-d4 off
    // the diagonal, and then only the king pair changes.
    const Table5& t = *t_;
    const int w = side == WHITE ? to : b_->king[0], bk = side == BLACK ? to : b_->king[1];
    if (t.pawns ? file_of(w) > 3 : core.tri_xf[w] != 0 || on_diagonal(w)) return NO_INDEX64;
    const int kp = core.kp_index[t.pawns][w][bk];
    if (kp < 0) return NO_INDEX64;
    // A lower pair number makes the difference negative; it wraps as unsigned and the sum wraps
    // back. From pair 8 to 5 with a piece_range of 4096 the index drops by 12288.
    return idx_ + uint64_t(int64_t(kp) - kp_) * t.piece_range;
}

uint64_t NearIndex5::index_of(const Board& nb) const {
    const Board& b = *b_;
    // Kings come first because king_moved works even when usable_ is false: it checks the frame of
    // the new board itself.
    for (int side = 0; side < 2; side++)
        if (nb.king[side] != b.king[side]) {
            const uint64_t i = king_moved(side, nb.king[side]);
            return i != NO_INDEX64 ? i : index5(*t_, nb);
        }
    if (usable_)
        for (int i = 0; i < 3; i++)
            if (nb.sq[i] != b.sq[i]) return moved(nb, i);
    return index5(*t_, nb);
}

// The whole group is renumbered, as the man may change places in the sorted set. Rooks on 3 and 10
// have number 3 + 45 = 48; moving the second to 1 gives 1 + 3 = 4, so the index falls by 44
// weights.
uint64_t NearIndex5::moved(const Board& nb, int i) const {
    const int g = group_[i];
    int s[3];
    group_squares(*t_, nb, core.xf[0], g, s);
    const uint64_t n = set_number(*c_, s, t_->group_size[g]);
    return idx_ + (n - number_[g]) * mult_[g];  // modular: the result is in range
}

bool locate5(const Board& b, int& table, uint64_t& at) {
    Board nb;
    table = normalize5(b, nb);
    if (table < 0) return false;
    const Table5& t = core5().tables[table];
    const uint64_t i = index5(t, nb);
    if (i == NO_INDEX64) return false;
    // The side to move is taken from nb, since normalizing may have swapped the colours.
    at = uint64_t(nb.stm) * t.size + i;
    return true;
}

int pawn_level(const Board& b) {
    int level = 0;
    // Must agree with the level the constructor sorts by. A white pawn on e4 and a black one on e5
    // count 2 each.
    for (int i = 0; i < b.n; i++)
        if (b.type[i] == PAWN) level += b.colour[i] == WHITE ? rank_of(b.sq[i]) - 1 : 6 - rank_of(b.sq[i]);
    return level;
}

// Matches the exact name in table order, stronger side first.
int find_table5(const char* name) {
    const Core5& c = core5();
    for (int i = 0; i < NTABLES5; i++)
        if (std::strcmp(c.tables[i].name, name) == 0) return i;
    return NONE;
}

int score5(uint16_t v, const Board& b) {
    if (v == V_ILLEGAL) return 99999;
    if (v == V_DRAW) return 0;
    int steps = 0;  // pawn steps still to go, both colours
    // A pawn on its starting rank has 6 steps to go, so three pawns make at most the 18 used
    // below.
    for (int i = 0; i < b.n; i++)
        if (b.type[i] == PAWN) steps += b.colour[i] == WHITE ? 7 - rank_of(b.sq[i]) : rank_of(b.sq[i]);
    // Capped at 255, so that one pawn step, worth 256, outweighs any difference in dtz.
    int dtz = std::min<int>(v & V_DTZ, SCORE5_STEP - 1);
    if (v_loss(v) && dtz == 0) return -20000;  // checkmated
    // A win with one pawn 4 steps from promotion and dtz 10 scores 11800 + 256 * 14 - 10 = 15374.
    // The largest result is below 16409, so being checkmated at -20000 ranks under every other
    // loss.
    int s = SCORE5_BASE + SCORE5_STEP * (18 - steps) - dtz;
    return v_win(v) ? s : -s;
}

}  // namespace egbb
