// egbbverify: checks the answers of the built library, loaded with dlopen as
// the engine loads it, against the positions one move later.
//
//   egbbverify [-j THREADS] [--files] LIBRARY FOLDER [ENDING...]
//
// Each file is checked first (header, version, size and checksum); a file
// that fails is reported and not probed. With --files that is all it does.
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
#include "io.hpp"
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
    bool files_only = false;
    std::vector<const char*> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--files") == 0) files_only = true;
        else args.push_back(argv[i]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: egbbverify [-j THREADS] [--files] LIBRARY FOLDER [ENDING...]\n");
        return 2;
    }
    if (threads < 1) threads = 1;
    Library lib;
    if (!lib.open(args[0])) return 2;
    g_probe = lib.probe;
    std::string folder = args[1];
    lib.load(&folder[0], 0, 1);

    std::vector<int> ids;
    for (size_t a = 2; a < args.size(); a++) {
        int id = find_ending(args[a]);
        if (id < 0) {
            std::fprintf(stderr, "egbbverify: unknown ending '%s'\n", args[a]);
            return 2;
        }
        ids.push_back(id);
    }
    if (ids.empty())
        for (int i = 0; i < egbb::NTABLES; i++) ids.push_back(i);
    int passed = 0, failed = 0;
    for (int id : ids) {
        bool pass = verify_file(folder, id);
        if (pass && files_only) std::printf("%-6s PASS  file\n", egbb::core.tables[id].name);
        else if (pass) pass = verify_table(id, threads);
        (pass ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
