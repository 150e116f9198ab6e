// The book builder on arbitrary PGN text. Three leading bytes choose the
// size limit, the number of half plies and the colour; the rest is the PGN
// file. A book that gets written is then opened and probed.
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <string>
#include "book/book.h"
#include "frontend/engine_state.h"
#include "frontend/output.h"
#include "frontend/game.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
std::string pgn_name, book_name, merged_name;
SearchWorker* probe_worker;

const int sizes[8] = {0, 1, 2, 5, 40, 1000, 100000, -1};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    pgn_name = fuzz::scratch_path("in.pgn");
    book_name = fuzz::scratch_path("out.bin");
    merged_name = fuzz::scratch_path("merged.bin");
    probe_worker = new SearchWorker;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::reset_engine();
    const int book_size = sizes[data[0] & 7];
    const int half_plies = (int8_t)data[1];
    const BookColour color = (BookColour)(data[2] % 4);  // 3: none of the command's values
    unlink(book_name.c_str());
    if (!fuzz::write_file(pgn_name, data + 3, size - 3)) fuzz::fail("cannot write", pgn_name.c_str());
    // The builder replays the games on a board of its own: the search's main block stays as it was.
    SearchWorker& main_block = worker_pool[0];
    main_block.set_start();
    const uint64_t main_key = main_block.hkey;
    const int built = build_book(pgn_name.c_str(), book_name.c_str(), book_size, half_plies, color, print_out);
    fuzz::check_consistent(main_block, "main block after build_book");
    if (main_block.hkey != main_key) fuzz::fail("build_book changed the main block", "");
    fuzz::check_consistent(game.position, "game position after build_book");
    if (!built) return 0;

    if (!open_book_file(book_name.c_str(), print_out)) fuzz::fail("built book does not open", book_name.c_str());
    SearchWorker& w = *probe_worker;
    w.set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    w.ply = 0;
    w.cur = w.stack;
    book_list(w, print_out);
    merge_books(book_name.c_str(), book_name.c_str(), merged_name.c_str(), 1.0, 0.5, print_out);
    fuzz::check_consistent(w, "after book_list");
    return 0;
}
