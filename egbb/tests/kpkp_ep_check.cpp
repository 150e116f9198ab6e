// An independent solution of king and pawn against king and pawn, with the
// en-passant right as part of the state, compared with the library.
//
// It shares nothing with the generator but the library's answers for the
// endings a capture or a promotion leads to: the board and its moves are
// refboard.hpp's, the positions are indexed plainly (no symmetry), and the
// solver counts the undecided moves of each position instead of testing a
// position again whenever a successor is decided. Its own result is checked
// against its moves once more before anything is compared.
//
// Every position is compared, and the counts of those with an en-passant
// chance are printed. Each node with the right (the position after a double
// step that may be taken en passant) is compared with the library's answer
// one ply ahead, as the engine's search sees it.
//
//   egbb_kpkp_ep_check [-j THREADS] LIBRARY FOLDER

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
// State: en-passant right, side to move, kings on 64 squares, pawns on 48.
constexpr uint32_t STATES = 2u * 2 * 64 * 64 * 48 * 48;

struct State {
    int ep, stm, wk, bk, wp, bp;
};

uint32_t index_of(const State& s) {
    return ((((uint32_t(s.ep) * 2 + uint32_t(s.stm)) * 64 + uint32_t(s.wk)) * 64 + uint32_t(s.bk)) * 48 +
            uint32_t(s.wp - 8)) * 48 + uint32_t(s.bp - 8);
}

int g_threads = 1;

// Calls f(first, last, thread) over [0, STATES) in chunks, from g_threads threads.
template <class F>
void sweep(F&& f) {
    std::atomic<uint32_t> cursor{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < g_threads; t++)
        pool.emplace_back([&, t]() {
            const uint32_t chunk = 1 << 16;
            for (;;) {
                uint32_t first = cursor.fetch_add(chunk);
                if (first >= STATES) return;
                f(first, std::min(first + chunk, STATES), t);
            }
        });
    for (std::thread& th : pool) th.join();
}

State state_of(uint32_t i) {
    State s;
    s.bp = int(i % 48) + 8; i /= 48;
    s.wp = int(i % 48) + 8; i /= 48;
    s.bk = int(i % 64); i /= 64;
    s.wk = int(i % 64); i /= 64;
    s.stm = int(i % 2); i /= 2;
    s.ep = int(i);
    return s;
}

// The board of a state; for a right, the square passed by the pawn that
// has just made its double step.
bool board_of(const State& s, ref::Pos& p) {
    p = ref::Pos();
    if (s.wk == s.bk || s.wp == s.bp || s.wk == s.wp || s.wk == s.bp || s.bk == s.wp || s.bk == s.bp) return false;
    p.sq[s.wk] = ref::KING;
    p.sq[s.bk] = ref::make(ref::KING, 1);
    p.sq[s.wp] = ref::PAWN;
    p.sq[s.bp] = ref::make(ref::PAWN, 1);
    p.stm = s.stm;
    if (!ref::legal(p)) return false;
    if (!s.ep) return true;
    // the pawn of the side not to move stands on its fourth rank, the two squares behind it empty
    const int pawn = s.stm == 0 ? s.bp : s.wp, back = s.stm == 0 ? 8 : -8;
    if ((pawn >> 3) != (s.stm == 0 ? 4 : 3) || p.sq[pawn + back] || p.sq[pawn + 2 * back]) return false;
    p.ep = pawn + back;
    std::vector<ref::Pos> next;
    return ref::ep_capture_open(p, next);  // without a capture the right is no node of its own
}

bool is_kpkp(const ref::Pos& p) {
    int pawns[2] = {0, 0}, others = 0;
    for (int c : p.sq) {
        if (c == ref::EMPTY || ref::kind(c) == ref::KING) continue;
        if (ref::kind(c) == ref::PAWN) pawns[ref::colour(c)]++;
        else others++;
    }
    return pawns[0] == 1 && pawns[1] == 1 && others == 0;
}

// The state a quiet move reaches: with the right when it was a double step
// that leaves a capture en passant open.
bool state_after(const ref::Pos& n, State& s) {
    s.stm = n.stm;
    s.wk = s.bk = s.wp = s.bp = -1;
    for (int q = 0; q < 64; q++) {
        int c = n.sq[q];
        if (c == ref::KING) s.wk = q;
        else if (c == ref::make(ref::KING, 1)) s.bk = q;
        else if (c == ref::PAWN) s.wp = q;
        else if (c == ref::make(ref::PAWN, 1)) s.bp = q;
    }
    std::vector<ref::Pos> next;
    s.ep = ref::ep_capture_open(n, next) ? 1 : 0;
    return true;
}

// Plies of a library score for its side to move, and whether that side wins.
bool plies_of(int v, int& plies, bool& wins) {
    if (!ref::decode_score(v, plies)) return false;
    wins = v > 0;
    return true;
}

struct Solver {
    // Stored byte as the library's: 0 undecided (a draw in the end), 1 + d a
    // result after d plies, a win for the side to move when d is odd.
    std::vector<uint8_t> value;
    std::vector<uint8_t> open;       // quiet moves not yet known to lose; +100 when a loss is impossible
    std::vector<uint8_t> conv_loss;  // longest loss through a capture or a promotion, 1 + d
    std::vector<std::vector<uint32_t>> layer;
    bool ok = true;

    Solver() : value(STATES, 0), open(STATES, 0), conv_loss(STATES, 0), layer(256) {}

    void decide(uint32_t i, int d) {
        value[i] = uint8_t(d + 1);
        layer[size_t(d)].push_back(i);
    }

    // Mates, and what captures and promotions decide, as (layer, state)
    // pairs; a state flagged SCHEDULED is decided then unless it was sooner.
    static constexpr uint32_t SCHEDULED = 0x80000000u;

    void setup_range(uint32_t first, uint32_t last, std::vector<std::pair<int, uint32_t>>& out) {
        std::vector<ref::Pos> next;
        for (uint32_t i = first; i < last; i++) {
            ref::Pos p;
            const State s = state_of(i);
            if (!board_of(s, p)) continue;
            ref::successors(p, next);
            if (next.empty()) {
                if (ref::in_check(p, p.stm)) out.emplace_back(0, i | SCHEDULED);
                continue;
            }
            int win = 0;
            for (const ref::Pos& n : next) {
                if (is_kpkp(n)) {
                    open[i]++;
                    continue;
                }
                const int v = ref::probe(g_probe, n);
                int plies;
                bool wins;
                if (v == 0) {
                    open[i] += 100;  // a drawing conversion: this state cannot lose
                    continue;
                }
                if (!plies_of(v, plies, wins)) {
                    std::printf("no answer for %s\n", ref::to_fen(n).c_str());
                    ok = false;
                    return;
                }
                if (!wins) {
                    if (!win || plies + 1 < win) win = plies + 1;
                } else if (plies + 2 > conv_loss[i]) {
                    conv_loss[i] = uint8_t(plies + 2);
                }
            }
            if (win) {
                open[i] += 100;
                out.emplace_back(win, i | SCHEDULED);
            } else if (open[i] == 0) {
                out.emplace_back(conv_loss[i] - 1, i | SCHEDULED);  // every move converts and loses
            }
        }
    }

    void setup() {
        std::vector<std::vector<std::pair<int, uint32_t>>> found(static_cast<size_t>(g_threads));
        sweep([&](uint32_t first, uint32_t last, int t) { setup_range(first, last, found[size_t(t)]); });
        for (const auto& list : found)
            for (const auto& e : list) layer[size_t(e.first)].push_back(e.second);
    }

    // Calls f(state) for each state with a quiet move to the state s.
    template <class F>
    void for_each_predecessor(const State& s, const ref::Pos& p, F&& f) {
        const int mover = s.stm ^ 1;
        auto emit = [&](ref::Pos q) {
            q.stm = mover;
            q.ep = -1;
            if (!ref::legal(q)) return;
            State t;
            state_after(q, t);
            t.ep = 0;
            f(t);
            t.ep = 1;
            ref::Pos r;
            if (board_of(t, r)) f(t);
        };
        const int pawn = mover == 0 ? s.wp : s.bp, back = mover == 0 ? -8 : 8;
        const int pawn_code = ref::make(ref::PAWN, mover);
        if (s.ep) {  // only the double step
            ref::Pos q = p;
            q.sq[pawn] = ref::EMPTY;
            q.sq[pawn + 2 * back] = (signed char)pawn_code;
            emit(q);
            return;
        }
        const int king = mover == 0 ? s.wk : s.bk;
        for (const auto& d : ref::AROUND) {
            int f0 = (king & 7) + d[0], r0 = (king >> 3) + d[1];
            if (!ref::on_board(f0, r0) || p.sq[r0 * 8 + f0] != ref::EMPTY) continue;
            ref::Pos q = p;
            q.sq[king] = ref::EMPTY;
            q.sq[r0 * 8 + f0] = (signed char)ref::make(ref::KING, mover);
            emit(q);
        }
        const int from = pawn + back, rank = from >> 3;
        if (rank >= 1 && rank <= 6 && p.sq[from] == ref::EMPTY) {
            ref::Pos q = p;
            q.sq[pawn] = ref::EMPTY;
            q.sq[from] = (signed char)pawn_code;
            emit(q);
            // a double step reaches this state only when it leaves no capture en passant open
            State with = s;
            with.ep = 1;
            ref::Pos r;
            if ((pawn >> 3) == (mover == 0 ? 3 : 4) && p.sq[from + back] == ref::EMPTY && !board_of(with, r)) {
                q.sq[from] = ref::EMPTY;
                q.sq[from + back] = (signed char)pawn_code;
                emit(q);
            }
        }
    }

    void solve() {
        for (int d = 0; d < 255; d++) {
            std::vector<uint32_t> now;
            now.swap(layer[size_t(d)]);
            for (uint32_t i : now) {
                if (i & SCHEDULED) {
                    i &= ~SCHEDULED;
                    if (value[i]) continue;
                    value[i] = uint8_t(d + 1);
                }
                const State s = state_of(i);
                ref::Pos p;
                board_of(s, p);
                const bool lost = !(d & 1);
                for_each_predecessor(s, p, [&](const State& t) {
                    const uint32_t j = index_of(t);
                    if (value[j]) return;
                    if (lost) { decide(j, d + 1); return; }
                    if (--open[j] != 0) return;
                    const int loss = conv_loss[j] > d + 2 ? conv_loss[j] - 1 : d + 1;
                    if (loss == d + 1) decide(j, loss);
                    else layer[size_t(loss)].push_back(j | SCHEDULED);
                });
            }
        }
    }

    // The solution must agree with the moves of every state.
    long self_check() {
        std::atomic<long> wrong{0};
        sweep([&](uint32_t first, uint32_t last, int) {
            std::vector<ref::Pos> next;
            for (uint32_t i = first; i < last; i++) {
                ref::Pos p;
                if (!board_of(state_of(i), p)) continue;
                ref::successors(p, next);
                int win = 0, loss = 0;
                bool draw = false;
                for (const ref::Pos& n : next) {
                    int v = 0, plies;
                    bool wins;
                    if (is_kpkp(n)) {
                        State t;
                        state_after(n, t);
                        v = value[index_of(t)];
                    } else if (plies_of(ref::probe(g_probe, n), plies, wins)) {
                        v = plies + 1;
                    }
                    if (v == 0) draw = true;
                    else if (!((v - 1) & 1)) win = win ? std::min(win, v + 1) : v + 1;
                    else loss = std::max(loss, v + 1);
                }
                int best = win ? win : draw ? 0 : loss;
                if (next.empty()) best = ref::in_check(p, p.stm) ? 1 : 0;
                if (best != value[i]) wrong++;
            }
        });
        return wrong;
    }
};

int score_of(uint8_t v) {
    if (v == 0) return 0;
    int d = v - 1;
    return d & 1 ? 20000 - 40 * d : -(20000 - 40 * d);
}

// The side to move has a pawn on its second rank whose double step lands
// beside an enemy pawn.
bool double_step_gives_chance(const ref::Pos& p) {
    const int us = p.stm, step = us == 0 ? 8 : -8;
    for (int s = 0; s < 64; s++) {
        if (p.sq[s] != ref::make(ref::PAWN, us) || (s >> 3) != (us == 0 ? 1 : 6)) continue;
        if (p.sq[s + step] || p.sq[s + 2 * step]) continue;
        const int t = s + 2 * step;
        for (int df = -1; df <= 1; df += 2) {
            int f = (t & 7) + df;
            if (f >= 0 && f < 8 && p.sq[(t & ~7) + f] == ref::make(ref::PAWN, us ^ 1)) return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "-j") {
        g_threads = std::max(1, std::atoi(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: egbb_kpkp_ep_check [-j THREADS] LIBRARY FOLDER\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Library lib;
    if (!lib.open(argv[1])) return 1;
    g_probe = lib.probe;
    std::string folder = argv[2];
    lib.load(&folder[0], 0, 1);
    Checks check;

    Solver solver;
    solver.setup();
    if (!check(solver.ok, "every capture and promotion answered by the library")) return check.finish();
    solver.solve();
    const long inconsistent = solver.self_check();
    char what[400];
    std::snprintf(what, sizeof what, "independent solution: %ld states disagree with their own moves", inconsistent);
    check(inconsistent == 0, what);

    std::atomic<long> positions{0}, chances{0}, nodes{0}, differ{0}, differ_chance{0}, differ_nodes{0};
    std::mutex print;
    sweep([&](uint32_t first, uint32_t last, int) {
        for (uint32_t i = first; i < last; i++) {
            ref::Pos p;
            const State s = state_of(i);
            if (!board_of(s, p)) continue;
            const int want = score_of(solver.value[i]);
            const int got = ref::score(g_probe, p);  // one ply ahead for a node with the right
            const bool chance = !s.ep && double_step_gives_chance(p);
            (s.ep ? nodes : positions)++;
            chances += chance;
            if (got == want) continue;
            differ_chance += chance;
            if ((s.ep ? differ_nodes : differ)++ < 5) {
                std::lock_guard<std::mutex> lock(print);
                std::printf("  %s%s: library %d, independent %d\n", ref::to_fen(p).c_str(),
                            s.ep ? " (with the right)" : "", got, want);
            }
        }
    });
    std::printf("KPKP: %ld positions compared, %ld differ; %ld of them with a double step that allows a capture "
                "en passant, %ld differ; %ld nodes with the right compared, %ld differ\n",
                positions.load(), differ.load(), chances.load(), differ_chance.load(), nodes.load(), differ_nodes.load());
    std::printf("%.1f s with %d threads\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), g_threads);
    check(positions > 0 && chances > 0 && nodes > 0, "positions of every kind compared");
    check(differ == 0 && differ_nodes == 0, "the library agrees with the independent solution");
    return check.finish();
}
