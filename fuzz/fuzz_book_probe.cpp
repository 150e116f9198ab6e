// Arbitrary bytes as a book file: opening, listing and probing on a few
// positions, and merging with a real book.
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <string>
#include "book/book.h"
#include "frontend/engine_state.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
std::string fuzz_name, real_name, merged_name;

// Positions of the sample games' openings, where a real book has entries.
const char* const fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
    "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1",
};
const int POSITIONS = sizeof(fens) / sizeof(*fens);
SearchWorker* positions[POSITIONS];

void probe_all() {
    for (int k = 0; k < POSITIONS; k++) {
        SearchWorker& w = *positions[k];
        w.ply = 0;
        w.cur = w.stack;
        book_list(w, print_out);
        // book_probe on the legal moves, as the search calls it.
        gen_legal_moves(w, *w.cur);
        Move m = book_probe(w, *w.cur, print_out);
        if (m) {
            bool listed = false;
            for (int i = 0; i < w.cur->count; i++) listed = listed || w.cur->moves[i] == m;
            if (!listed) fuzz::fail("book move is not one of the legal moves", fens[k]);
        }
        fuzz::check_consistent(w, "after book_list");
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    fuzz_name = fuzz::scratch_path("fuzz.bin");
    real_name = fuzz::scratch_path("real.bin");
    merged_name = fuzz::scratch_path("merged.bin");
    std::string pgn = fuzz::scratch_path("games.pgn");
    fuzz::write_file(pgn, fuzz::sample_pgn, strlen(fuzz::sample_pgn));
    if (!build_book(pgn.c_str(), real_name.c_str(), 100000, 30, BOOK_ALL_MOVES, print_out)) fuzz::fail("cannot build", real_name.c_str());
    for (int i = 0; i < POSITIONS; i++) positions[i] = fuzz::new_position(fens[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    if (!fuzz::write_file(fuzz_name, data, size)) fuzz::fail("cannot write", fuzz_name.c_str());
    open_book_file(fuzz_name.c_str(), print_out);
    probe_all();
    // Merging reads both sections of each input in file order.
    unlink(merged_name.c_str());
    merge_books(fuzz_name.c_str(), real_name.c_str(), merged_name.c_str(), 1.0, 0.5, print_out);
    open_book_file(merged_name.c_str(), print_out);
    probe_all();
    unlink(merged_name.c_str());
    merge_books(real_name.c_str(), fuzz_name.c_str(), merged_name.c_str(), 0.25, 3.0, print_out);
    return 0;
}
