// egbbverify: checks the answers of the built library, loaded with dlopen as
// the engine loads it, against the positions one move later.
//
//   egbbverify [-j THREADS] [--files] [--five-men] LIBRARY FOLDER [ENDING...]
//
// Each file is checked first (header, version, size and checksum; for a
// 5-men file its index and every block); a file that fails is reported and
// not probed. With --files that is all it does. Without endings it checks
// every 3- and 4-men file, with --five-men also all 110 5-men files.
// --fast checks 5-men files as described at verify_table5_fast. --every N checks only every
// Nth position of a 5-men table (a quick sample; the default is all).
//
// For every position of each ending (all of them without arguments) and both
// sides to move: an illegal position must answer 99999; a mate -20000; a
// stalemate 0; otherwise a win in d plies needs a move to a loss in d-1 and
// none to a shorter one, a draw needs a drawing move and no winning one, and
// a loss in d needs every move to lose, the longest taking d-1 plies. The same
// value must come back with colours swapped and for every board symmetry.
// A double step that allows a capture en passant is valued with the right,
// one ply further ahead. Moves come from refboard.hpp, not from the
// generator's move code.
//
// A 5-men position's answer gives its result and its dtz, the plies to the
// next capture, pawn move or mate (the pawns still to advance are read off
// the board). A win in d needs a move that captures or moves a pawn into a
// loss (d = 1) or another move into a loss in d - 1, and no other move into
// a shorter loss; a loss in d needs every move to lose, the longest of the
// other moves into a win in d - 1 (d = 1 when every move captures or moves a
// pawn); a draw needs no move into a loss and one into a draw; checkmated
// answers -20000.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
#include "five.hpp"
#include "io.hpp"
#include "io5.hpp"
#include "library.hpp"
#include "refboard.hpp"

namespace {

ref::ProbeFn g_probe;
std::mutex g_print;

struct Tally {
    std::atomic<uint64_t> positions{0}, errors{0};
};

void report(Tally& tally, const ref::Pos& p, const char* what, int got, int want) {
    if (tally.errors++ >= 10) return;
    std::lock_guard<std::mutex> lock(g_print);
    std::printf("  %s: %s, probe %d, expected %d\n", ref::to_fen(p).c_str(), what, got, want);
}

// Value the position must have given the probes of its successors.
int expected_value(const ref::Pos& p, std::vector<ref::Pos>& next, Tally& tally, bool& ok) {
    ref::successors(p, next);
    if (next.empty()) return ref::in_check(p, p.stm) ? -20000 : 0;
    int best_win = -1, worst_loss = -1;
    bool draw = false;
    for (const ref::Pos& n : next) {
        int v = ref::score(g_probe, n), d;
        if (v == 0) { draw = true; continue; }
        if (!ref::decode_score(v, d)) {
            report(tally, n, "successor has no valid score", v, 0);
            ok = false;
            return 0;
        }
        if (v < 0) { if (best_win < 0 || d + 1 < best_win) best_win = d + 1; }
        else if (d + 1 > worst_loss) worst_loss = d + 1;
    }
    if (best_win >= 0) return 20000 - 40 * best_win;
    if (draw) return 0;
    return -(20000 - 40 * worst_loss);
}

void check_position(const ref::Pos& p, bool pawns, unsigned seed, std::vector<ref::Pos>& next, Tally& tally) {
    int v = ref::probe(g_probe, p);
    if (!ref::legal(p)) {
        if (v != 99999) report(tally, p, "illegal position answered", v, 99999);
        return;
    }
    tally.positions++;
    bool ok = true;
    int want = expected_value(p, next, tally, ok);
    if (ok && v != want) report(tally, p, "value disagrees with the successors", v, want);
    int flipped = ref::probe(g_probe, ref::colour_flip(p));
    if (flipped != v) report(tally, ref::colour_flip(p), "colour-swapped position differs", flipped, v);
    // one board symmetry per position, varied with the index
    int x = pawns ? 1 : 1 + int(seed % 7);
    ref::Pos q = ref::transform(p, x);
    int mirrored = ref::probe(g_probe, q);
    if (mirrored != v) report(tally, q, "mirrored position differs", mirrored, v);
}

// Result and dtz of a 5-men answer: 1 win, -1 loss, 0 draw; false if the
// answer is not one a 5-men position can have.
bool decode5_answer(int v, const ref::Pos& p, int& wdl, int& dtz) {
    if (v == 0) { wdl = 0; dtz = 0; return true; }
    if (v == -20000) { wdl = -1; dtz = 0; return true; }
    int steps = 0;
    for (int s = 0; s < 64; s++)
        if (p.sq[s] != ref::EMPTY && ref::kind(p.sq[s]) == ref::PAWN)
            steps += ref::colour(p.sq[s]) == 0 ? 7 - (s >> 3) : (s >> 3);
    const int top = egbb::SCORE5_BASE + egbb::SCORE5_STEP * (18 - steps);
    const int m = v > 0 ? v : -v;
    dtz = top - m;
    wdl = v > 0 ? 1 : -1;
    return dtz >= 1 && dtz < egbb::SCORE5_STEP;
}

int men_of(const ref::Pos& p) { return ref::count_men(p); }

bool same_pawns(const ref::Pos& a, const ref::Pos& b) {
    for (int s = 8; s < 56; s++) {
        const bool pa = a.sq[s] != ref::EMPTY && ref::kind(a.sq[s]) == ref::PAWN;
        const bool pb = b.sq[s] != ref::EMPTY && ref::kind(b.sq[s]) == ref::PAWN;
        if (pa != pb || (pa && a.sq[s] != b.sq[s])) return false;
    }
    return true;
}

// The answer a 5-men position must have given those of its successors.
bool expected5(const ref::Pos& p, std::vector<ref::Pos>& next, Tally& tally, int& want) {
    ref::successors(p, next);
    if (next.empty()) { want = ref::in_check(p, p.stm) ? -20000 : 0; return true; }
    int best_win = -1, worst_loss = 0;
    bool draw = false;
    for (const ref::Pos& n : next) {
        const bool zeroing = men_of(n) != men_of(p) || !same_pawns(p, n);
        if (zeroing) {
            const int v = ref::score(g_probe, n);  // with the en-passant right where it is open
            if (v == 99999) { report(tally, n, "successor has no answer", v, 0); return false; }
            if (v < 0) best_win = 1;
            else if (v == 0) draw = true;
            continue;
        }
        const int v = ref::probe(g_probe, n);
        int wdl, dtz;
        if (!decode5_answer(v, n, wdl, dtz)) { report(tally, n, "successor has no valid 5-men answer", v, 0); return false; }
        if (wdl < 0) { if (best_win < 0 || dtz + 1 < best_win) best_win = dtz + 1; }
        else if (wdl == 0) draw = true;
        else if (dtz > worst_loss) worst_loss = dtz;
    }
    int steps_score;
    ref::Pos self = p;
    auto answer = [&](int wdl, int dtz) {
        int steps = 0;
        for (int s = 0; s < 64; s++)
            if (self.sq[s] != ref::EMPTY && ref::kind(self.sq[s]) == ref::PAWN)
                steps += ref::colour(self.sq[s]) == 0 ? 7 - (s >> 3) : (s >> 3);
        int d = dtz < egbb::SCORE5_STEP - 1 ? dtz : egbb::SCORE5_STEP - 1;
        int s = egbb::SCORE5_BASE + egbb::SCORE5_STEP * (18 - steps) - d;
        return wdl > 0 ? s : -s;
    };
    if (best_win > 0) steps_score = answer(1, best_win);
    else if (draw) steps_score = 0;
    else steps_score = answer(-1, worst_loss + 1);
    want = steps_score;
    return true;
}

void check_position5(const ref::Pos& p, bool pawns, unsigned seed, std::vector<ref::Pos>& next, Tally& tally) {
    int v = ref::probe(g_probe, p);
    if (!ref::legal(p)) {
        if (v != 99999) report(tally, p, "illegal position answered", v, 99999);
        return;
    }
    tally.positions++;
    int want;
    if (expected5(p, next, tally, want) && v != want) report(tally, p, "value disagrees with the successors", v, want);
    int flipped = ref::probe(g_probe, ref::colour_flip(p));
    if (flipped != v) report(tally, ref::colour_flip(p), "colour-swapped position differs", flipped, v);
    int x = pawns ? 1 : 1 + int(seed % 7);
    ref::Pos q = ref::transform(p, x);
    int mirrored = ref::probe(g_probe, q);
    if (mirrored != v) report(tally, q, "mirrored position differs", mirrored, v);
}

int g_every = 1;  // --every N: only every Nth position of a 5-men table

bool verify_table5(int id, int threads) {
    const egbb::Table5& t = egbb::core5().tables[id];
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    const uint64_t total = 2 * t.size, chunk = 1 << 14;
    std::atomic<uint64_t> cursor{0};
    auto work = [&]() {
        std::vector<ref::Pos> next;
        for (;;) {
            uint64_t begin = cursor.fetch_add(chunk);
            if (begin >= total) return;
            uint64_t end = begin + chunk < total ? begin + chunk : total;
            for (uint64_t i = begin; i < end; i++) {
                if (g_every > 1 && i % uint64_t(g_every)) continue;
                int stm = int(i / t.size);
                egbb::Board b;
                if (!egbb::decode5(t, i % t.size, stm, b)) continue;
                ref::Pos p;
                p.stm = stm;
                p.sq[b.king[0]] = ref::KING;
                p.sq[b.king[1]] = ref::KING + 6;
                for (int k = 0; k < b.n; k++) p.sq[b.sq[k]] = (signed char)ref::make(b.type[k] + 2, b.colour[k]);
                check_position5(p, t.pawns, unsigned(i), next, tally);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) pool.emplace_back(work);
    for (std::thread& th : pool) th.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool pass = tally.errors == 0 && tally.positions > 0;
    std::printf("%-6s %s  %llu positions, %llu errors, %.1f s\n", t.name, pass ? "PASS" : "FAIL",
                (unsigned long long)tally.positions.load(), (unsigned long long)tally.errors.load(), secs);
    std::fflush(stdout);
    return pass;
}

// --fast: the same rules checked on the file's values in memory, with the
// core move generator in place of refboard.hpp and without the library, for
// every position; a position with a double step that may be taken en passant
// is checked through the library as above. About ten times faster.
bool g_fast = false;
std::vector<uint8_t*> g_tabs4;  // 3- and 4-men bodies for --fast

bool verify_table5_fast(const std::string& folder, int id, int threads) {
    const egbb::Core5& c5 = egbb::core5();
    const egbb::Table5& t = c5.tables[id];
    const auto start = std::chrono::steady_clock::now();
    char file[4200];
    std::vector<uint16_t> codes;
    egbb::table5_path(file, sizeof file, folder.c_str(), id);
    egbb::FileFault fault = egbb::read_codes5(file, id, codes, threads);
    std::vector<egbb::Wdl5> deps(size_t(t.ndeps5));
    const egbb::Wdl5* by_id[egbb::NTABLES5] = {};
    for (int k = 0; k < t.ndeps5 && fault == egbb::FileFault::NONE; k++) {
        egbb::table5_path(file, sizeof file, folder.c_str(), t.deps5[k]);
        fault = egbb::read_wdl5(file, t.deps5[k], deps[size_t(k)], threads);
        by_id[t.deps5[k]] = &deps[size_t(k)];
    }
    if (fault != egbb::FileFault::NONE) {
        std::printf("%-6s FAIL  %s: %s\n", t.name, file, egbb::fault_text(fault));
        return false;
    }
    Tally tally;
    std::atomic<uint64_t> through_library{0};
    const uint64_t total = 2 * t.size, chunk = 1 << 14;
    std::atomic<uint64_t> cursor{0};
    // result for its side to move of a position a zeroing move reaches: 1, 0, -1, or 2 unknown
    auto zeroing = [&](const egbb::Board& nb, bool promotion) -> int {
        if (nb.n < 3) {
            if (nb.n == 0) return 0;
            const uint8_t v = egbb::lookup(nb, g_tabs4.data());
            return v == egbb::ILLEGAL ? 2 : egbb::is_win(v) ? 1 : egbb::is_loss(v) ? -1 : 0;
        }
        int tid;
        uint64_t at;
        if (!egbb::locate5(nb, tid, at)) return 2;
        if (tid == id && !promotion) {
            const uint16_t v = codes[at];
            return egbb::v_win(v) ? 1 : egbb::v_loss(v) ? -1 : v == egbb::V_ILLEGAL ? 2 : 0;
        }
        if (!by_id[tid]) return 2;
        const int w = by_id[tid]->get(at);
        return w == 1 ? 1 : w == 2 ? -1 : w == 0 ? 0 : 2;
    };
    auto work = [&]() {
        std::vector<ref::Pos> next;
        for (;;) {
            const uint64_t begin = cursor.fetch_add(chunk);
            if (begin >= total) return;
            const uint64_t end = std::min(total, begin + chunk);
            for (uint64_t i = begin; i < end; i++) {
                const int stm = int(i / t.size);
                egbb::Board b;
                if (!egbb::decode5(t, i % t.size, stm, b) || !egbb::board_valid(b) ||
                    egbb::index5(t, b) != i % t.size)
                    continue;
                tally.positions++;
                int moves = 0, best_win = -1, worst = 0;
                bool draw = false, ep = false, unknown = false;
                egbb::for_each_move(b, [&](const egbb::Board& nb, bool conv) {
                    moves++;
                    bool pawn_moved = false;
                    for (int k = 0; k < 3 && !conv; k++)
                        if (b.type[k] == egbb::PAWN && nb.sq[k] != b.sq[k]) {
                            pawn_moved = true;
                            const int d = nb.sq[k] - b.sq[k];
                            if (d == 16 || d == -16)
                                for (int j = 0; j < 3; j++)
                                    if (nb.type[j] == egbb::PAWN && nb.colour[j] != b.stm &&
                                        egbb::rank_of(nb.sq[j]) == egbb::rank_of(nb.sq[k]) &&
                                        std::abs(egbb::file_of(nb.sq[j]) - egbb::file_of(nb.sq[k])) == 1)
                                        ep = true;
                        }
                    if (conv || pawn_moved) {
                        const int r = zeroing(nb, conv && nb.n == 3);
                        if (r == 2) unknown = true;
                        else if (r < 0) best_win = 1;
                        else if (r == 0) draw = true;
                        return true;
                    }
                    const uint16_t v = codes[uint64_t(nb.stm) * t.size + egbb::index5(t, nb)];
                    const int dtz = v & egbb::V_DTZ;
                    if (egbb::v_loss(v)) { if (best_win < 0 || dtz + 1 < best_win) best_win = dtz + 1; }
                    else if (egbb::v_win(v)) worst = std::max(worst, dtz);
                    else draw = true;
                    return true;
                });
                if (ep) {  // the right is no part of the core board: through the library
                    through_library++;
                    ref::Pos p;
                    p.stm = stm;
                    p.sq[b.king[0]] = ref::KING;
                    p.sq[b.king[1]] = ref::KING + 6;
                    for (int k = 0; k < b.n; k++) p.sq[b.sq[k]] = (signed char)ref::make(b.type[k] + 2, b.colour[k]);
                    tally.positions--;
                    check_position5(p, t.pawns, unsigned(i), next, tally);
                    continue;
                }
                uint16_t want;
                if (moves == 0) want = egbb::in_check(b, stm) ? egbb::V_LOSS : egbb::V_DRAW;
                else if (best_win > 0) want = uint16_t(egbb::V_WIN | best_win);
                else if (draw) want = egbb::V_DRAW;
                else want = uint16_t(egbb::V_LOSS | (worst + 1));
                if (unknown || codes[i] != want) {
                    ref::Pos p;
                    p.stm = stm;
                    p.sq[b.king[0]] = ref::KING;
                    p.sq[b.king[1]] = ref::KING + 6;
                    for (int k = 0; k < b.n; k++) p.sq[b.sq[k]] = (signed char)ref::make(b.type[k] + 2, b.colour[k]);
                    report(tally, p, unknown ? "a successor has no value" : "stored value disagrees with the successors",
                           codes[i], want);
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; k++) pool.emplace_back(work);
    for (std::thread& th : pool) th.join();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool pass = tally.errors == 0 && tally.positions > 0;
    std::printf("%-6s %s  %llu positions (%llu of them through the library), %llu errors, %.1f s\n", t.name,
                pass ? "PASS" : "FAIL", (unsigned long long)tally.positions.load(),
                (unsigned long long)through_library.load(), (unsigned long long)tally.errors.load(), secs);
    std::fflush(stdout);
    return pass;
}

// The file itself: header, map, index and every block with its checksum.
bool verify_file5(const std::string& folder, int id, int threads) {
    char file[4200];
    egbb::FileFault fault = egbb::FileFault::UNREADABLE;
    egbb::Wdl5 wdl;
    if (egbb::table5_path(file, sizeof file, folder.c_str(), id)) fault = egbb::read_wdl5(file, id, wdl, threads);
    if (fault == egbb::FileFault::NONE) return true;
    std::printf("%-6s FAIL  %s: %s\n", egbb::core5().tables[id].name, file, egbb::fault_text(fault));
    std::fflush(stdout);
    return false;
}

bool verify_table(int id, int threads) {
    const egbb::TableInfo& t = egbb::core.tables[id];
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    const uint64_t total = 2 * uint64_t(t.size), chunk = 1 << 14;
    std::atomic<uint64_t> cursor{0};
    auto work = [&]() {
        std::vector<ref::Pos> next;
        for (;;) {
            uint64_t begin = cursor.fetch_add(chunk);
            if (begin >= total) return;
            uint64_t end = begin + chunk < total ? begin + chunk : total;
            for (uint64_t i = begin; i < end; i++) {
                int stm = int(i / t.size);
                egbb::Board b;
                if (!egbb::decode(t, uint32_t(i % t.size), stm, b)) continue;
                ref::Pos p;
                p.stm = stm;
                p.sq[b.king[0]] = ref::KING;
                p.sq[b.king[1]] = ref::KING + 6;
                for (int k = 0; k < b.n; k++) p.sq[b.sq[k]] = (signed char)ref::make(b.type[k] + 2, b.colour[k]);
                check_position(p, t.pawns, unsigned(i), next, tally);
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) pool.emplace_back(work);
    for (std::thread& th : pool) th.join();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool pass = tally.errors == 0 && tally.positions > 0;
    std::printf("%-6s %s  %llu positions, %llu errors, %.1f s\n", t.name, pass ? "PASS" : "FAIL",
                (unsigned long long)tally.positions.load(), (unsigned long long)tally.errors.load(), secs);
    std::fflush(stdout);
    return pass;
}

// The file itself: header, version, size and checksum, read as the library reads it.
bool verify_file(const std::string& folder, int id) {
    char file[4200];
    egbb::FileFault fault = egbb::FileFault::UNREADABLE;
    if (egbb::table_path(file, sizeof file, folder.c_str(), id)) std::free(egbb::read_table(file, id, fault));
    if (fault == egbb::FileFault::NONE) return true;
    std::printf("%-6s FAIL  %s: %s\n", egbb::core.tables[id].name, file, egbb::fault_text(fault));
    std::fflush(stdout);
    return false;
}

int find_ending(const char* name) {
    for (int i = 0; i < egbb::NTABLES; i++)
        if (std::strcmp(egbb::core.tables[i].name, name) == 0) return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = egbb::usable_cores();
    bool files_only = false, five = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--files") == 0) files_only = true;
        else if (std::strcmp(argv[i], "--five-men") == 0) five = true;
        else if (std::strcmp(argv[i], "--fast") == 0) g_fast = true;
        else if (std::strcmp(argv[i], "--every") == 0 && i + 1 < argc) g_every = std::max(1, std::atoi(argv[++i]));
        else args.push_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: egbbverify [-j THREADS] [--files] [--five-men] [--every N] [--fast] LIBRARY FOLDER [ENDING...]\n");
        return 2;
    }
    if (threads < 1) threads = 1;
    Library lib;
    if (!lib.open(args[0])) return 2;
    g_probe = lib.probe;
    std::string folder = args[1];
    lib.load(&folder[0], 256 << 20, 3);

    // 3- and 4-men table numbers, then NTABLES + 5-men ones
    std::vector<int> ids;
    for (size_t a = 2; a < args.size(); a++) {
        int id = find_ending(args[a]);
        if (id < 0 && egbb::find_table5(args[a]) >= 0) id = egbb::NTABLES + egbb::find_table5(args[a]);
        if (id < 0) {
            std::fprintf(stderr, "egbbverify: unknown ending '%s'\n", args[a]);
            return 2;
        }
        ids.push_back(id);
    }
    if (ids.empty()) {
        for (int i = 0; i < egbb::NTABLES; i++) ids.push_back(i);
        for (int i = 0; i < egbb::NTABLES5 && five; i++) ids.push_back(egbb::NTABLES + i);
    }
    if (g_fast) {
        g_tabs4.assign(egbb::NTABLES, nullptr);
        for (int i = 0; i < egbb::NTABLES; i++) {
            char file[4200];
            egbb::FileFault fault;
            if (egbb::table_path(file, sizeof file, folder.c_str(), i)) g_tabs4[size_t(i)] = egbb::read_table(file, i, fault);
        }
    }
    int passed = 0, failed = 0;
    for (int id : ids) {
        const bool is5 = id >= egbb::NTABLES;
        const int tid = is5 ? id - egbb::NTABLES : id;
        bool pass = is5 ? verify_file5(folder, tid, threads) : verify_file(folder, tid);
        const char* name = is5 ? egbb::core5().tables[tid].name : egbb::core.tables[tid].name;
        if (pass && files_only) std::printf("%-6s PASS  file\n", name);
        else if (pass && is5 && g_fast) pass = verify_table5_fast(folder, tid, threads);
        else if (pass) pass = is5 ? verify_table5(tid, threads) : verify_table(tid, threads);
        (pass ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
