// An independent solution of king and three knights against king, compared
// with the library's answers for every position.
//
// It shares nothing with the generator: its moves are its own (kings and
// knights only, so a few lines), the positions are numbered plainly (the
// white king brought into a1-d1-d4 by a board symmetry, the other men on
// their squares, the knights as a sorted triple), and the predecessors of a
// position are found by moving its men back. The only outside answers are
// the library's for the 4-men positions a capture leads to. Its own result
// is checked against its moves once more before anything is compared.
//
// The value is the result and the plies to the next capture or mate, as the
// library scores 5-men positions.
//
//   egbb_knnnk_check [-j THREADS] LIBRARY FOLDER

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checks.hpp"
#include "library.hpp"

namespace {

ref::ProbeFn g_probe;
int g_threads = 1;

const int WN = ref::KNIGHT, WK = ref::KING, BK = ref::KING + 6;

// Triangle a1-d1-d4: 10 squares.
int g_tri[64];      // square -> 0..9, or -1
int g_tri_sq[10];
// Sorted knight triples, numbered in lexicographic order.
std::vector<uint32_t> g_triple_of;  // (a * 64 + b) * 64 + c -> number
std::vector<uint32_t> g_triple;     // number -> a | b << 6 | c << 12
constexpr uint32_t TRIPLES = 41664;
constexpr uint64_t STATES = 2ull * 10 * 64 * TRIPLES;

int g_sym[8][64];
// The symmetries that bring a white king on each square into the triangle.
int g_to_tri[64][8], g_to_tri_n[64];

int sym(int s, int x) { return g_sym[x][s]; }

void init_tables() {
    for (int x = 0; x < 8; x++)
        for (int s = 0; s < 64; s++) {
            int f = s & 7, r = s >> 3;
            if (x & 1) f = 7 - f;
            if (x & 2) r = 7 - r;
            g_sym[x][s] = x & 4 ? f * 8 + r : r * 8 + f;
        }
    int n = 0;
    for (int s = 0; s < 64; s++) {
        int f = s & 7, r = s >> 3;
        g_tri[s] = f <= 3 && r <= f ? n : -1;
        if (g_tri[s] >= 0) g_tri_sq[n++] = s;
    }
    for (int s = 0; s < 64; s++)
        for (int x = 0; x < 8; x++)
            if (g_tri[g_sym[x][s]] >= 0) g_to_tri[s][g_to_tri_n[s]++] = x;
    g_triple_of.assign(64 * 64 * 64, ~0u);
    for (int a = 0; a < 64; a++)
        for (int b = a + 1; b < 64; b++)
            for (int c = b + 1; c < 64; c++) {
                g_triple_of[size_t((a * 64 + b) * 64 + c)] = uint32_t(g_triple.size());
                g_triple.push_back(uint32_t(a | b << 6 | c << 12));
            }
}

struct Men {
    int stm, wk, bk, n[3];
};

// Number of a position: the smallest over the symmetries that bring the
// white king into the triangle.
uint64_t number_of(const Men& m) {
    uint64_t best = ~0ull;
    for (int t = 0; t < g_to_tri_n[m.wk]; t++) {
        const int x = g_to_tri[m.wk][t], wk = sym(m.wk, x);
        int k[3] = {sym(m.n[0], x), sym(m.n[1], x), sym(m.n[2], x)};
        std::sort(k, k + 3);
        const uint64_t v = ((uint64_t(m.stm) * 10 + uint64_t(g_tri[wk])) * 64 + uint64_t(sym(m.bk, x))) * TRIPLES +
                           g_triple_of[size_t((k[0] * 64 + k[1]) * 64 + k[2])];
        best = std::min(best, v);
    }
    return best;
}

Men men_of(uint64_t i) {
    Men m;
    const uint32_t t = g_triple[i % TRIPLES];
    i /= TRIPLES;
    m.n[0] = int(t & 63);
    m.n[1] = int(t >> 6 & 63);
    m.n[2] = int(t >> 12);
    m.bk = int(i % 64);
    i /= 64;
    m.wk = g_tri_sq[i % 10];
    m.stm = int(i / 10);
    return m;
}

uint64_t g_king[64], g_jump[64];

void init_moves() {
    for (int s = 0; s < 64; s++) {
        g_king[s] = g_jump[s] = 0;
        for (const auto& d : ref::AROUND)
            if (ref::on_board((s & 7) + d[0], (s >> 3) + d[1])) g_king[s] |= 1ull << ((s >> 3) + d[1]) * 8 << ((s & 7) + d[0]);
        for (const auto& d : ref::JUMP)
            if (ref::on_board((s & 7) + d[0], (s >> 3) + d[1])) g_jump[s] |= 1ull << ((s >> 3) + d[1]) * 8 << ((s & 7) + d[0]);
    }
}

uint64_t knights_of(const Men& m) { return 1ull << m.n[0] | 1ull << m.n[1] | 1ull << m.n[2]; }

bool knight_attacks(const Men& m, int s) {
    for (int k : m.n)
        if (g_jump[k] >> s & 1) return true;
    return false;
}

// Men on distinct squares, kings apart, Black not in check with White to move.
bool legal(const Men& m) {
    const uint64_t n = knights_of(m);
    if (m.n[0] == m.n[1] || m.n[0] == m.n[2] || m.n[1] == m.n[2]) return false;
    if ((n >> m.wk & 1) || (n >> m.bk & 1) || m.wk == m.bk || (g_king[m.wk] >> m.bk & 1)) return false;
    return m.stm == 1 || !knight_attacks(m, m.bk);
}

bool in_check(const Men& m) { return m.stm == 1 && knight_attacks(m, m.bk); }

// Calls quiet(next) for each move that stays in the ending and capture(i)
// for each capture of knight i by the black king; returns the number of moves.
template <class Q, class C>
int for_each_move(const Men& m, Q&& quiet, C&& capture) {
    int moves = 0;
    const uint64_t n = knights_of(m);
    if (m.stm == 0) {
        for (uint64_t t = g_king[m.wk] & ~n & ~g_king[m.bk] & ~(1ull << m.bk); t; t &= t - 1) {
            Men x = m;
            x.wk = __builtin_ctzll(t);
            x.stm = 1;
            moves++;
            quiet(x);
        }
        for (int i = 0; i < 3; i++)
            for (uint64_t t = g_jump[m.n[i]] & ~n & ~(1ull << m.wk) & ~(1ull << m.bk); t; t &= t - 1) {
                Men x = m;
                x.n[i] = __builtin_ctzll(t);
                x.stm = 1;
                moves++;
                quiet(x);
            }
        return moves;
    }
    for (uint64_t t = g_king[m.bk] & ~g_king[m.wk] & ~(1ull << m.wk); t; t &= t - 1) {
        const int to = __builtin_ctzll(t);
        Men x = m;
        x.bk = to;
        x.stm = 0;
        int taken = -1;
        for (int i = 0; i < 3; i++)
            if (m.n[i] == to) taken = i;
        if (taken >= 0) {
            // the other two knights may guard the square
            bool guarded = false;
            for (int i = 0; i < 3; i++)
                if (i != taken && (g_jump[m.n[i]] >> to & 1)) guarded = true;
            if (guarded) continue;
            moves++;
            capture(to);
            continue;
        }
        if (knight_attacks(x, to)) continue;
        moves++;
        quiet(x);
    }
    return moves;
}

// The library's answer for the 4-men position after the black king takes on to.
int after_capture(const Men& m, int to) {
    int sq[2], k = 0;
    for (int s : m.n)
        if (s != to) sq[k++] = s;
    return g_probe(0, m.wk, to, ref::KNIGHT, sq[0], ref::KNIGHT, sq[1], 0, 0);
}

bool board_of(const Men& m, ref::Pos& p) {
    p = ref::Pos();
    p.sq[m.wk] = WK;
    p.sq[m.bk] = BK;
    for (int s : m.n) p.sq[s] = WN;
    p.stm = m.stm;
    return legal(m);
}

template <class F>
void sweep(uint64_t n, F&& f) {
    std::atomic<uint64_t> cursor{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < g_threads; t++)
        pool.emplace_back([&]() {
            const uint64_t chunk = 1 << 15;
            for (;;) {
                const uint64_t first = cursor.fetch_add(chunk);
                if (first >= n) return;
                f(first, std::min(n, first + chunk));
            }
        });
    for (std::thread& th : pool) th.join();
}

// 0 undecided (a draw at the end), else 1 + 2 * dtz for a win, 2 + 2 * dtz for a loss.
struct Solver {
    std::vector<uint8_t> value, open;
    std::vector<uint8_t> known;  // 1 for positions that exist and are canonical
    bool ok = true;
    static constexpr uint8_t CANNOT_LOSE = 255;

    Solver() : value(STATES, 0), open(STATES, 0), known(STATES, 0) {}

    // Moves of m that stay in the ending, as distinct position numbers, and
    // what its captures give: any capture into a loss, into a draw. Returns
    // the number of moves.
    int moves(const Men& m, std::vector<uint64_t>& quiet, bool& capture_wins, bool& capture_draws) {
        quiet.clear();
        capture_wins = capture_draws = false;
        const int n = for_each_move(
            m, [&](const Men& x) { quiet.push_back(number_of(x)); },
            [&](int to) {
                const int v = after_capture(m, to);
                if (v == 99999) ok = false;
                else if (v < 0) capture_wins = true;
                else if (v == 0) capture_draws = true;
            });
        std::sort(quiet.begin(), quiet.end());
        quiet.erase(std::unique(quiet.begin(), quiet.end()), quiet.end());
        return n;
    }

    void setup() {
        sweep(STATES, [&](uint64_t first, uint64_t last) {
            std::vector<uint64_t> quiet;
            for (uint64_t i = first; i < last; i++) {
                const Men m = men_of(i);
                if (!legal(m) || number_of(m) != i) continue;
                known[i] = 1;
                bool wins, draws;
                if (moves(m, quiet, wins, draws) == 0) {
                    value[i] = in_check(m) ? 2 : 0;  // mated: a loss now
                    open[i] = CANNOT_LOSE;
                } else if (wins) {
                    value[i] = 1 + 2;
                    open[i] = CANNOT_LOSE;
                } else if (quiet.empty()) {
                    value[i] = draws ? 0 : 2 + 2;
                    open[i] = CANNOT_LOSE;
                } else {
                    open[i] = draws ? CANNOT_LOSE : uint8_t(quiet.size());
                }
            }
        });
    }

    // Distinct numbers of the positions with a quiet move to m.
    void predecessors(const Men& m, std::vector<uint64_t>& out) {
        out.clear();
        const uint64_t n = knights_of(m);
        auto add = [&](Men q) {
            q.stm = m.stm ^ 1;
            if (legal(q)) out.push_back(number_of(q));
        };
        if (m.stm == 1) {  // White has moved
            for (uint64_t t = g_king[m.wk] & ~n & ~(1ull << m.bk); t; t &= t - 1) {
                Men q = m;
                q.wk = __builtin_ctzll(t);
                add(q);
            }
            for (int i = 0; i < 3; i++)
                for (uint64_t t = g_jump[m.n[i]] & ~n & ~(1ull << m.wk) & ~(1ull << m.bk); t; t &= t - 1) {
                    Men q = m;
                    q.n[i] = __builtin_ctzll(t);
                    add(q);
                }
        } else {
            for (uint64_t t = g_king[m.bk] & ~n & ~(1ull << m.wk); t; t &= t - 1) {
                Men q = m;
                q.bk = __builtin_ctzll(t);
                add(q);
            }
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    void solve() {
        for (int d = 0; d < 120; d++) {
            const uint8_t win = uint8_t(1 + 2 * d), loss = uint8_t(2 + 2 * d);
            std::atomic<uint64_t> seen{0};
            sweep(STATES, [&](uint64_t first, uint64_t last) {
                std::vector<uint64_t> pred;
                for (uint64_t i = first; i < last; i++) {
                    const uint8_t v = value[i];
                    if (v != win && v != loss) continue;
                    seen++;
                    predecessors(men_of(i), pred);
                    for (uint64_t j : pred) {
                        uint8_t* pv = &value[j];
                        if (__atomic_load_n(pv, __ATOMIC_RELAXED) != 0) continue;
                        if (v == loss) {
                            uint8_t zero = 0;
                            __atomic_compare_exchange_n(pv, &zero, uint8_t(1 + 2 * (d + 1)), false, __ATOMIC_RELAXED,
                                                        __ATOMIC_RELAXED);
                        } else if (__atomic_load_n(&open[j], __ATOMIC_RELAXED) != CANNOT_LOSE &&
                                   __atomic_sub_fetch(&open[j], 1, __ATOMIC_RELAXED) == 0) {
                            __atomic_store_n(pv, uint8_t(2 + 2 * (d + 1)), __ATOMIC_RELAXED);
                        }
                    }
                }
            });
            if (seen == 0 && d > 1) break;
        }
    }

    // The solution must agree with the moves of every position.
    long self_check() {
        std::atomic<long> wrong{0};
        sweep(STATES, [&](uint64_t first, uint64_t last) {
            std::vector<uint64_t> quiet;
            for (uint64_t i = first; i < last; i++) {
                if (!known[i]) continue;
                const Men m = men_of(i);
                bool wins, draws;
                const int n = moves(m, quiet, wins, draws);
                int best_win = wins ? 1 : 0, longest = 0;
                for (uint64_t j : quiet) {
                    const int v = value[j], dtz = v ? (v - 1) / 2 : 0;
                    if (v == 0) draws = true;
                    else if (v % 2 == 0) best_win = best_win ? std::min(best_win, dtz + 1) : dtz + 1;
                    else longest = std::max(longest, dtz);
                }
                uint8_t want = best_win ? uint8_t(1 + 2 * best_win) : draws ? 0 : uint8_t(2 + 2 * (longest + 1));
                if (n == 0) want = in_check(m) ? 2 : 0;
                if (want != value[i]) wrong++;
            }
        });
        return wrong;
    }
};

// The library's score of a 5-men value.
int score_of(uint8_t v) {
    if (v == 0) return 0;
    if (v == 2) return -20000;
    const int dtz = (v - 1) / 2, s = 11800 + 256 * 18 - dtz;
    return v % 2 ? s : -s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "-j") {
        g_threads = std::max(1, std::atoi(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: egbb_knnnk_check [-j THREADS] LIBRARY FOLDER\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Library lib;
    if (!lib.open(argv[1])) return 1;
    g_probe = lib.probe;
    std::string folder = argv[2];
    lib.load(&folder[0], 64 << 20, 3);
    init_tables();
    init_moves();
    Checks check;

    Solver solver;
    solver.setup();
    if (!check(solver.ok, "every capture answered by the library")) return check.finish();
    solver.solve();
    const long inconsistent = solver.self_check();
    char what[300];
    std::snprintf(what, sizeof what, "independent solution: %ld positions disagree with their own moves", inconsistent);
    check(inconsistent == 0, what);

    std::atomic<long> positions{0}, differ{0}, wins{0}, losses{0};
    std::mutex print;
    sweep(STATES, [&](uint64_t first, uint64_t last) {
        for (uint64_t i = first; i < last; i++) {
            if (!solver.known[i]) continue;
            ref::Pos p;
            board_of(men_of(i), p);
            const int want = score_of(solver.value[i]), got = ref::probe(g_probe, p);
            positions++;
            wins += want > 0;
            losses += want < 0;
            if (got == want) continue;
            if (differ++ < 5) {
                std::lock_guard<std::mutex> lock(print);
                std::printf("  %s: library %d, independent %d\n", ref::to_fen(p).c_str(), got, want);
            }
        }
    });
    std::printf("KNNNK: %ld positions compared (%ld won, %ld lost), %ld differ; %.1f s with %d threads\n",
                positions.load(), wins.load(), losses.load(), differ.load(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), g_threads);
    check(positions > 0 && wins > 0 && losses > 0, "won and lost positions compared");
    check(differ == 0, "the library agrees with the independent solution");
    return check.finish();
}
