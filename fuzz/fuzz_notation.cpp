// Move text against fixed positions: coordinate moves through
// parse_coordinate_move and match_legal_move, and SAN through parse_san.
// The first byte picks the position; the rest is the text, tried whole and
// word by word.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "board/notation.h"
#include "board/rules.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
const char* const fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
};
const int POSITIONS = sizeof(fens) / sizeof(*fens);
SearchWorker* positions[POSITIONS];

bool is_legal_listed(SearchWorker& w, Move m) {
    SearchPly& e = *w.cur;
    e.count = 0;
    w.gen_all(e);
    for (int i = 0; i < e.count; i++)
        if (e.moves[i] == m) return is_legal_after_make(w, m);
    return false;
}

void check_result(SearchWorker& w, Move m, const char* how, const std::string& text) {
    std::string what = std::string(how) + " \"" + text + "\"";
    if (!is_legal_listed(w, m)) fuzz::fail("accepted move is not a legal move", what.c_str());
    w.make_move(m);
    fuzz::check_consistent(w, what.c_str());
    w.unmake_move();
    fuzz::check_consistent(w, what.c_str());
}

void try_text(SearchWorker& w, const std::string& text) {
    Move m = parse_coordinate_move(text.c_str());
    if (m) {
        Move typed = m;
        if (match_legal_move(w, &m)) {
            check_result(w, m, "coordinate move", text);
            if (move_from(m) != move_from(typed) || move_to(m) != move_to(typed))
                fuzz::fail("coordinate move matched other squares", text.c_str());
            // Written back and read again, the move is the same.
            char buf[8] = {0};
            move_to_coordinate(m, buf);
            Move again = parse_coordinate_move(buf);
            if (!again || !match_legal_move(w, &again) || again != m) fuzz::fail("coordinate round trip", buf);
        }
    }
    std::vector<char> san(text.begin(), text.end());
    san.push_back(0);
    Move s = 0;
    if (parse_san(w, san.data(), &s)) check_result(w, s, "SAN", text);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    for (int i = 0; i < POSITIONS; i++) {
        positions[i] = new SearchWorker;
        if (!positions[i]->set_fen(fens[i])) fuzz::fail("fixed position rejected", fens[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    SearchWorker& w = *positions[data[0] % POSITIONS];
    w.ply = 0;
    w.cur = w.stack;
    const std::string text((const char*)data + 1, size - 1);
    const std::string whole(text.c_str());  // as C text: up to a zero byte
    try_text(w, whole);
    size_t i = 0;
    while (i < whole.size()) {
        while (i < whole.size() && strchr(" \t\r\n", whole[i])) i++;
        size_t j = i;
        while (j < whole.size() && !strchr(" \t\r\n", whole[j])) j++;
        if (j > i && (i > 0 || j < whole.size())) try_text(w, whole.substr(i, j - i));
        i = j;
    }
    fuzz::check_consistent(w, "after the text");
    return 0;
}
