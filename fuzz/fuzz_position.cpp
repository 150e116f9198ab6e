// Position set-up from arbitrary text, then move generation, make/unmake of
// every move with the debug consistency check, and perft. The text is the
// first line of the input; the bytes after it are move words whose
// pseudo-legality test is checked against the generator.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include "board/notation.h"
#include "board/rules.h"
#include "search/perft.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
// Lists this long may have been cut by the generator's bound.
const int NEAR_FULL = MAX_MOVES - 16;
const int MAX_EXTRA_MOVES = 16;

struct Snapshot {
    int board[128];
    int player, castle, epsquare, fifty, hply;
    uint64_t hkey, pawn_hkey;

    explicit Snapshot(const SearchWorker& w) {
        for (int s = 0; s < 128; s++) board[s] = on_board(s) ? w.board[s] : 0;
        player = w.player;
        castle = w.castle;
        epsquare = w.epsquare;
        fifty = w.fifty;
        hply = w.hply;
        hkey = w.hkey;
        pawn_hkey = w.pawn_hkey;
    }
    bool operator==(const Snapshot& o) const {
        return !memcmp(board, o.board, sizeof(board)) && player == o.player && castle == o.castle &&
               epsquare == o.epsquare && fifty == o.fifty && hply == o.hply && hkey == o.hkey &&
               pawn_hkey == o.pawn_hkey;
    }
};

uint64_t count_legal(SearchWorker& g, int depth, bool* cut);

void describe(Move m, char* buf, size_t n) {
    char text[16];
    move_to_long_algebraic(m, text);
    snprintf(buf, n, "move %s (0x%08x)", text, (unsigned)m);
}

// Makes m, checks what its make/unmake and the legality helpers say, and
// returns whether it was legal. When legal and `below` is set, counts the
// legal moves `below` plies further before unmaking.
bool try_move(SearchWorker& g, Move m, bool in_check, int below, uint64_t* leaves, bool* cut) {
    char what[64];
    describe(m, what, sizeof(what));
    const Snapshot before(g);
    int discover = 0;
    const int gives = g.gives_check(m, &discover);
    const int leaves_attacked = in_check ? -1 : g.leaves_king_attacked(m);
    g.make_move(m);
    fuzz::check_consistent(g, what);
    const bool legal = !g.attacked(g.player, g.king_square(g.opponent));
    if (leaves_attacked >= 0 && (leaves_attacked != 0) == legal) fuzz::fail("leaves_king_attacked disagrees", what);
    if (legal) {
        const bool check = g.side_in_check();
        if ((gives != 0) != check) fuzz::fail("gives_check disagrees", what);
        if (below > 0) {
            g.ply++;
            g.cur++;
            *leaves += count_legal(g, below, cut);
            g.ply--;
            g.cur--;
        } else {
            ++*leaves;
        }
    }
    g.unmake_move();
    fuzz::check_consistent(g, what);
    if (!(Snapshot(g) == before)) fuzz::fail("unmake does not restore the position", what);
    return legal;
}

// Legal move paths of `depth` plies from g, checking every make and unmake.
uint64_t count_legal(SearchWorker& g, int depth, bool* cut) {
    SearchPly& e = *g.cur;
    e.count = 0;
    g.gen_all(e);
    const int n = e.count;
    if (n >= NEAR_FULL) *cut = true;
    Move moves[MAX_MOVES];
    memcpy(moves, e.moves, sizeof(Move) * n);
    const bool in_check = g.side_in_check();
    uint64_t leaves = 0;
    for (int i = 0; i < n; i++) {
        if (!g.is_pseudo_legal(moves[i])) {
            char what[64];
            describe(moves[i], what, sizeof(what));
            fuzz::fail("generated move is not pseudo-legal", what);
        }
        try_move(g, moves[i], in_check, depth - 1, &leaves, cut);
    }
    return leaves;
}

bool generated(SearchWorker& g, Move m) {
    SearchPly& e = *g.cur;
    e.count = 0;
    g.gen_all(e);
    for (int i = 0; i < e.count; i++)
        if (e.moves[i] == m) return true;
    return e.count >= NEAR_FULL;
}

// A move word from the input, raw and with its piece and capture filled in
// from the board (the form a stale hash move or killer has).
void check_extra_move(SearchWorker& g, Move raw) {
    const Move flags = raw & (0xFu << 24 | MOVE_EP | MOVE_CASTLE);
    const int from = move_from(raw) & 0x77, to = move_to(raw) & 0x77;
    const Move filled = (Move)from | (Move)to << 8 | (Move)g.board[from] << 16 | (Move)g.board[to] << 20 | flags;
    for (Move m : {raw, filled}) {
        if (!g.is_pseudo_legal(m)) continue;
        if (!generated(g, m)) {
            char what[64];
            describe(m, what, sizeof(what));
            fuzz::fail("pseudo-legal move that the generator does not make", what);
        }
        uint64_t leaves = 0;
        bool cut = false;
        try_move(g, m, g.side_in_check(), 0, &leaves, &cut);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* nl = (const uint8_t*)memchr(data, '\n', size);
    const size_t text_len = nl ? (size_t)(nl - data) : size;
    const std::string text((const char*)data, text_len);
    static SearchWorker* board = new SearchWorker;
    SearchWorker& g = *board;
    g.set_start();
    if (!g.set_fen(text.c_str())) return 0;
    fuzz::check_consistent(g, "after set_fen");
    g.ply = 0;
    g.cur = g.stack;

    bool cut = false;
    const uint64_t one = count_legal(g, 1, &cut);
    const uint64_t two = count_legal(g, 2, &cut);
    g.ply = 0;
    g.cur = g.stack;
    const uint64_t p1 = perft(g, 1);
    g.ply = 0;
    g.cur = g.stack;
    const uint64_t p2 = perft(g, 2);
    if (!cut && (p1 != one || p2 != two)) {
        char buf[160];
        snprintf(buf, sizeof(buf), "perft 1/2 = %llu/%llu, generator and legality test %llu/%llu",
                 (unsigned long long)p1, (unsigned long long)p2, (unsigned long long)one, (unsigned long long)two);
        fuzz::fail("perft disagrees", buf);
    }
    fuzz::check_consistent(g, "after perft");

    if (nl) {
        const uint8_t* p = nl + 1;
        size_t left = size - text_len - 1;
        for (int k = 0; k < MAX_EXTRA_MOVES && left >= 4; k++, p += 4, left -= 4) {
            g.ply = 0;
            g.cur = g.stack;
            check_extra_move(g, (Move)p[0] | (Move)p[1] << 8 | (Move)p[2] << 16 | (Move)p[3] << 24);
        }
    }

    // The colour-mirrored position has as many legal moves.
    g.ply = 0;
    g.cur = g.stack;
    g.mirror();
    fuzz::check_consistent(g, "after mirror");
    bool cut2 = false;
    const uint64_t mirrored = count_legal(g, 1, &cut2);
    if (!cut && !cut2 && mirrored != one) {
        char buf[96];
        snprintf(buf, sizeof(buf), "%llu legal moves, %llu after mirror", (unsigned long long)one,
                 (unsigned long long)mirrored);
        fuzz::fail("mirror changes the number of legal moves", buf);
    }
    return 0;
}
