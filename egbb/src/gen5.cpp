// Retrograde analysis of one 5-men ending.
//
// The value is the distance in plies to the next zeroing move (a capture, a
// pawn move or a promotion) or to mate, with the result. Pawn moves only go
// forward, so the positions are solved one pawn level at a time, the most
// advanced first: a pawn move then always reaches a level already solved,
// and within a level only king and piece moves remain. A position counts its
// quiet moves (to distinct positions); each successor that turns out a win
// for the opponent takes one off, and the last one makes it a loss. While a
// level is solved the count of an undecided position is held in its value,
// so that deciding a predecessor touches one word.

#include "gen5.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace egbb {

namespace {

constexpr uint16_t V_OPEN = 0xc000;   // undecided, the low byte its count
constexpr uint16_t NO_LOSS = 255;     // count of a position that cannot lose
inline bool is_open(uint16_t v) { return (v & 0xff00) == V_OPEN; }
constexpr uint64_t CHUNK = 4096;      // positions a thread takes at a time

inline uint16_t load16(const uint16_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }

// Result of a position for its side to move: 1 win, 0 draw, -1 loss; 2 unknown.
inline int wdl_of_code(uint16_t v) { return v == V_ILLEGAL ? 2 : v_win(v) ? 1 : v_loss(v) ? -1 : 0; }
inline int wdl_of_byte(uint8_t v) { return v == ILLEGAL ? 2 : is_win(v) ? 1 : is_loss(v) ? -1 : 0; }

struct Builder5 {
    const Table5& t;
    const int id;
    const uint8_t* const* tabs4;
    const Wdl5* const* deps5;
    uint16_t* val;                 // both sides to move
    uint64_t per_place;            // positions per pawn set
    bool en_passant;               // pawns of both colours
    std::atomic<bool> missing{false};

    Builder5(int table, const uint8_t* const* t4, const Wdl5* const* d5, uint16_t* v)
        : t(core5().tables[table]), id(table), tabs4(t4), deps5(d5), val(v) {
        per_place = uint64_t(t.nkp) * t.piece_range;
        bool pawn[2] = {false, false};
        for (int i = 0; i < 3; i++)
            if (t.type[i] == PAWN) pawn[t.colour[i]] = true;
        en_passant = pawn[WHITE] && pawn[BLACK];
    }

    // Result for its side to move of a position after a zeroing move.
    int zeroing_result(const Board& nb, bool promotion) {
        if (nb.n < 3) {
            int r = nb.n == 0 ? 0 : wdl_of_byte(lookup(nb, tabs4));
            if (r == 2) missing = true;
            return r;
        }
        int tid;
        uint64_t at;
        if (!locate5(nb, tid, at)) { missing = true; return 2; }
        if (!promotion && tid == id) {
            int r = wdl_of_code(load16(val + at));
            if (r == 2) missing = true;
            return r;
        }
        const Wdl5* d = deps5[tid];
        if (!d) { missing = true; return 2; }
        int w = d->get(at);
        if (w == 3) { missing = true; return 2; }
        return w == 1 ? 1 : w == 2 ? -1 : 0;
    }

    // The double step of man i from b to nb: the opponent may be able to take
    // it en passant, and then gets the better of that and the position itself.
    int double_step_result(const Board& b, const Board& nb, int i) {
        int best = zeroing_result(nb, false);
        if (!en_passant || best == 2) return best;
        const int us = b.stm, them = us ^ 1, to = nb.sq[i], passed = (b.sq[i] + to) / 2;
        for (int j = 0; j < nb.n; j++) {
            if (nb.type[j] != PAWN || nb.colour[j] != them || rank_of(nb.sq[j]) != rank_of(to)) continue;
            const int df = file_of(nb.sq[j]) - file_of(to);
            if (df != 1 && df != -1) continue;
            Board c = nb;
            c.sq[j] = passed;
            remove_man(c, i);
            if (in_check(c, them)) continue;
            c.stm = us;
            const int r = zeroing_result(c, false);
            if (r == 2) return 2;
            best = std::max(best, -r);  // for the side that takes
        }
        return best;
    }

    // Sets up every position of [first, last) of one side: its count, or its
    // value when the zeroing moves alone decide it.
    void setup(int stm, uint64_t first, uint64_t last) {
        uint64_t succ[96];
        for (uint64_t idx = first; idx < last; idx++) {
            uint16_t* v = val + uint64_t(stm) * t.size + idx;
            Board b;
            if (!decode5(t, idx, stm, b) || !board_valid(b) || index5(t, b) != idx) {
                *v = V_ILLEGAL;
                continue;
            }
            int n = 0, moves = 0;
            bool zwin = false, zdraw = false;
            NearIndex5 near;
            near.set(t, b, idx);
            for_each_move(b, [&](const Board& nb, bool conv) {
                moves++;
                int moved_pawn = NONE;
                if (!conv)
                    for (int i = 0; i < 3; i++)
                        if (b.type[i] == PAWN && nb.sq[i] != b.sq[i]) moved_pawn = i;
                if (conv || moved_pawn != NONE) {
                    int r;
                    if (moved_pawn != NONE && (nb.sq[moved_pawn] - b.sq[moved_pawn] == 16 ||
                                               nb.sq[moved_pawn] - b.sq[moved_pawn] == -16))
                        r = double_step_result(b, nb, moved_pawn);
                    else
                        r = zeroing_result(nb, conv && nb.n == 3);
                    if (r == -1) zwin = true;
                    else if (r == 0) zdraw = true;
                    return true;
                }
                succ[n++] = near.index_of(nb);
                return true;
            });
            if (!t.pawns) {  // with pawns no two moves reach the same position
                std::sort(succ, succ + n);
                n = int(std::unique(succ, succ + n) - succ);
            }
            if (moves == 0)
                *v = in_check(b, stm) ? uint16_t(V_LOSS | 0) : V_DRAW;
            else if (zwin)
                *v = V_WIN | 1;
            else if (n == 0)
                *v = zdraw ? V_DRAW : uint16_t(V_LOSS | 1);
            else
                *v = uint16_t(V_OPEN | (zdraw ? NO_LOSS : uint16_t(n)));
        }
    }

    // Solves pawn sets [place_first, place_last).
    void solve_level(uint32_t place_first, uint32_t place_last, const ParallelFor& par, uint32_t& max_dtz) {
        const uint64_t first = place_first * per_place, last = place_last * per_place, n = last - first;
        const uint64_t chunks = (n + CHUNK - 1) / CHUNK;
        // flags of the chunks (both sides) holding positions decided at dtz d, d + 1
        std::vector<uint8_t> now(2 * chunks, 0), next(2 * chunks, 0);
        par(2 * chunks, [&](uint64_t c) {
            const int stm = int(c / chunks);
            const uint64_t a = first + (c % chunks) * CHUNK, z = std::min(last, a + CHUNK);
            setup(stm, a, z);
            for (uint64_t i = a; i < z; i++) {
                const uint16_t v = val[uint64_t(stm) * t.size + i];
                if (v == V_ILLEGAL || v == V_DRAW || is_open(v)) continue;
                ((v & V_DTZ) == 0 ? now : next)[c] = 1;
            }
        });
        if (missing) return;

        for (uint32_t d = 0;; d++) {
            std::vector<uint64_t> list;
            for (uint64_t c = 0; c < 2 * chunks; c++)
                if (now[c]) list.push_back(c);
            if (list.empty() && d > 0) break;
            if (!list.empty()) max_dtz = std::max(max_dtz, d);
            const uint16_t win = uint16_t(V_WIN | d), loss = uint16_t(V_LOSS | d);
            const uint16_t win_next = uint16_t(V_WIN | (d + 1)), loss_next = uint16_t(V_LOSS | (d + 1));
            par(list.size(), [&](uint64_t k) {
                const uint64_t c = list[k];
                const int stm = int(c / chunks);
                const uint64_t a = first + (c % chunks) * CHUNK, z = std::min(last, a + CHUNK);
                uint16_t* side = val + uint64_t(stm) * t.size;
                uint16_t* other = val + uint64_t(stm ^ 1) * t.size;
                const uint64_t other_chunk0 = uint64_t(stm ^ 1) * chunks;
                uint64_t pred[128];
                for (uint64_t i = a; i < z; i++) {
                    const uint16_t v = load16(side + i);
                    if (v != win && v != loss) continue;
                    Board b;
                    decode5(t, i, stm, b);
                    NearIndex5 near;
                    near.set(t, b, i);
                    int np = 0;
                    for_each_unmove<false>(b, [&](const Board& q) {
                        if (np < 128) pred[np++] = near.index_of(q);
                    });
                    if (!t.pawns) {
                        std::sort(pred, pred + np);
                        np = int(std::unique(pred, pred + np) - pred);
                    }
                    // the predecessors are spread over the level: ask for all their lines at once
                    for (int p = 0; p < np; p++) __builtin_prefetch(other + pred[p], 1);
                    for (int p = 0; p < np; p++) {
                        const uint64_t j = pred[p];
                        uint16_t* pv = other + j;
                        for (uint16_t cur = load16(pv); is_open(cur);) {
                            uint16_t want;
                            if (v == loss) want = win_next;
                            else if ((cur & 0xff) == NO_LOSS) break;
                            else want = (cur & 0xff) == 1 ? loss_next : uint16_t(cur - 1);
                            if (__atomic_compare_exchange_n(pv, &cur, want, false, __ATOMIC_RELAXED,
                                                            __ATOMIC_RELAXED)) {
                                if (!is_open(want))
                                    __atomic_store_n(&next[other_chunk0 + (j - first) / CHUNK], 1,
                                                     __ATOMIC_RELAXED);
                                break;
                            }
                        }
                    }
                }
            });
            now.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
        par(2 * chunks, [&](uint64_t c) {  // what is still open is drawn
            uint16_t* side = val + uint64_t(c / chunks) * t.size;
            const uint64_t a = first + (c % chunks) * CHUNK, z = std::min(last, a + CHUNK);
            for (uint64_t i = a; i < z; i++)
                if (is_open(side[i])) side[i] = V_DRAW;
        });
    }
};

}  // namespace

uint64_t build5_memory(int id) {
    const Table5& t = core5().tables[id];
    uint64_t biggest_level = 0;
    const uint64_t per_place = uint64_t(t.nkp) * t.piece_range;
    for (int l = 0; l < t.nlevels; l++)
        biggest_level = std::max(biggest_level, uint64_t(t.level_first[l + 1] - t.level_first[l]) * per_place);
    uint64_t bytes = 4 * t.size + biggest_level / CHUNK * 4;
    for (int k = 0; k < t.ndeps5; k++) bytes += 2 * core5().tables[t.deps5[k]].size / 4;
    return bytes;
}

bool build_table5(int id, const char* folder, const ParallelFor& par, const uint8_t* const* tabs4,
                  const Wdl5* const* deps5, Build5Result& result, std::string& error) {
    const Table5& t = core5().tables[id];
    const uint64_t total = 2 * t.size, parts = (total + CHUNK - 1) / CHUNK;
    std::unique_ptr<uint16_t[]> val(new uint16_t[total]);
    par(parts, [&](uint64_t c) {
        std::fill(val.get() + c * CHUNK, val.get() + std::min(total, (c + 1) * CHUNK), V_DRAW);
    });
    Builder5 b(id, tabs4, deps5, val.get());
    result = Build5Result();
    for (int l = 0; l < t.nlevels; l++) {
        b.solve_level(t.level_first[l], t.level_first[l + 1], par, result.max_dtz);
        if (b.missing) {
            error = "a table it depends on is missing";
            return false;
        }
    }
    std::atomic<uint64_t> wins{0}, draws{0}, losses{0};
    par(parts, [&](uint64_t c) {
        uint64_t w = 0, d = 0, l = 0;
        for (uint64_t i = c * CHUNK; i < std::min(total, (c + 1) * CHUNK); i++) {
            const uint16_t v = val[i];
            if (v == V_ILLEGAL) continue;
            if (v_win(v)) w++;
            else if (v_loss(v)) l++;
            else d++;
        }
        wins += w;
        draws += d;
        losses += l;
    });
    result.wins = wins;
    result.draws = draws;
    result.losses = losses;
    char file[4200];
    if (!table5_path(file, sizeof file, folder, id) ||
        !write_table5(file, id, val.get(), result.max_dtz, par, &result.file_bytes)) {
        error = std::string("cannot write ") + file;
        return false;
    }
    return true;
}

}  // namespace egbb
