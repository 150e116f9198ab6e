// Full evaluations per second over a file of positions (default: the perft
// suite), three ways: every call missing both tables, the pawn table warm
// but the evaluation table missing, and both tables warm.
//   eval_bench [epd file] [seconds per figure]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include "board/tables.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "eval/eval_tables.h"
#include "eval/pcsq.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {

// Large enough that the suite's positions do not share slots when warm.
const uint32_t bench_table_entries = 1u << 16;

enum Warmth { COLD, PAWNS_WARM, WARM };

// Spoils the slots this position would hit, so that the probe misses.
void miss_eval(SearchWorker& w) { eval_tables.eval_table[0][(uint32_t)w.hkey & eval_tables.eval_mask].key = ~w.hkey; }
void miss_pawns(SearchWorker& w) { eval_tables.pawn_table[0][pawn_index(w.pawn_hkey, eval_tables.pawn_mask + 1)].key = ~w.pawn_hkey; }

struct Figure {
    double per_second;
    long long checksum;
};

Figure run(std::vector<SearchWorker*>& ws, Warmth warmth, double seconds) {
    using clock = std::chrono::steady_clock;
    long long evals = 0, checksum = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        for (int rep = 0; rep < 16; rep++) {
            for (SearchWorker* w : ws) {
                if (warmth != WARM) miss_eval(*w);
                if (warmth == COLD) miss_pawns(*w);
                checksum += evaluate(*w, 0);
            }
            evals += (long long)ws.size();
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    return {evals / elapsed, checksum / (evals / (long long)ws.size())};
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "tests/data/perftsuite.epd";
    const double seconds = argc > 2 ? atof(argv[2]) : 2.0;

    init_line_table();
    init_bitboard_tables();
    init_pcsq();
    create_workers();
    thread_pool.start();
    if (!alloc_eval_table(0, bench_table_entries) || !alloc_pawn_table(0, bench_table_entries)) {
        fprintf(stderr, "eval_bench: cannot allocate the tables\n");
        return 1;
    }

    // One worker per position, so that no set-up is timed.
    std::vector<SearchWorker*> ws;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && (int)ws.size() < worker_pool.size()) {
        std::string fen = line.substr(0, line.find(';'));
        while (!fen.empty() && (fen.back() == ' ' || fen.back() == '\r')) fen.pop_back();
        if (fen.empty()) continue;
        SearchWorker& w = worker_pool[ws.size()];
        if (w.set_fen(fen.c_str())) ws.push_back(&w);
    }
    if (ws.empty()) {
        fprintf(stderr, "eval_bench: no positions in %s\n", path);
        return 1;
    }

    clear_hash_tables();
    Figure cold = run(ws, COLD, seconds);
    Figure pawns = run(ws, PAWNS_WARM, seconds);
    run(ws, WARM, 0);  // fill both tables
    int hits = 0;
    for (SearchWorker* w : ws) {
        int a, b, c;
        hits += eval_table_probe(w->slot, w->hkey, &a, &b, &c);
    }
    Figure warm = run(ws, WARM, seconds);

    printf("positions          %zu (%s)\n", ws.size(), path);
    printf("cold               %.0f evaluations/s (both tables miss)\n", cold.per_second);
    printf("pawn table warm    %.0f evaluations/s (evaluation table misses)\n", pawns.per_second);
    printf("warm               %.0f evaluations/s (%d of %zu positions hit)\n", warm.per_second, hits, ws.size());
    // The evaluation table serves a board to both sides to move, so the warm
    // sum may differ where the suite repeats a board with the other side to
    // move; the pawn table must change nothing.
    bool agree = cold.checksum == pawns.checksum;
    printf("score sum per pass cold %lld, pawn table warm %lld (%s), warm %lld\n", cold.checksum, pawns.checksum,
           agree ? "agree" : "DIFFER", warm.checksum);
    return agree ? 0 : 1;
}
