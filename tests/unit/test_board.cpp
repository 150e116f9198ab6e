// Board model: table edge cases, set-up, and an independent oracle over
// random walks for legality, make/unmake and the generators.
#include "board_oracle.h"
#include "board/notation.h"

using namespace board_test;

namespace {
const std::vector<const char*> walk_starts = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/1P4k1/8/8/3p4/8/4P3/K7 w - - 0 1",
    "rnb2r1k/pp2p2p/2pp2p1/q2P1p2/8/1P3NP1/P3PPBP/Q4RK1 b - - 0 3",
};
}  // namespace

TEST(Tables, LineTableEntries) {
    engine_setup();
    struct { int diff, step, flags; } cases[] = {{33, 0, 16}, {34, 17, 2 | 8}, {8, 0, 0}, {-119, -17, 2 | 8}, {1, 1, 1 | 2 | 4}, {15, 15, 1 | 2 | 8 | 32}, {-17, -17, 1 | 2 | 8 | 64}};
    for (auto& c : cases) {
        EXPECT_EQ(line_step(c.diff), c.step) << c.diff;
        EXPECT_EQ(line_flags(c.diff), c.flags) << c.diff;
    }
}

TEST(Tables, SliderAttacksAndBitScan) {
    engine_setup();
    EXPECT_EQ(popcount(rook_attacks(0, 0)), 14);
    Bitboard a4 = 1ULL << 24;
    Bitboard att = rook_attacks(0, a4);
    EXPECT_TRUE(att & a4);
    EXPECT_FALSE(att & (1ULL << 32));
    EXPECT_EQ(popcount(att), 7 + 3);
    EXPECT_EQ(first_square((1ULL << 2) | (1ULL << 28)), 2);
    EXPECT_EQ(first_square(1ULL << 63), 119);
    // Every slider lookup equals a plain ray walk on random occupancies.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; i++) {
        int s = (int)(rng() % 64);
        Bitboard occ = rng() & rng();
        Bitboard b = 0, r = 0;
        int rank = s / 8, file = s % 8;
        const int dirs[8][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int d = 0; d < 8; d++) {
            for (int rr = rank + dirs[d][0], ff = file + dirs[d][1]; rr >= 0 && rr < 8 && ff >= 0 && ff < 8;
                 rr += dirs[d][0], ff += dirs[d][1]) {
                Bitboard bit = 1ULL << (rr * 8 + ff);
                (d < 4 ? b : r) |= bit;
                if (occ & bit) break;
            }
        }
        ASSERT_EQ(bishop_attacks(s, occ), b);
        ASSERT_EQ(rook_attacks(s, occ), r);
    }
}

TEST(SetUp, FenFields) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("8/8/8/8/8/8/8/K6k b - - 7 40"));
    EXPECT_EQ(w.player, 1);
    EXPECT_EQ(w.fifty, 7);
    EXPECT_EQ(w.hply, 79);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w - -"));
    EXPECT_EQ(w.fifty, 0);
    EXPECT_EQ(w.hply, 0);
    ASSERT_TRUE(w.set_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"));
    EXPECT_EQ(w.epsquare, 0x54);
    uint64_t with_ep = w.hkey;
    ASSERT_TRUE(w.set_fen("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));
    EXPECT_EQ(with_ep ^ w.hkey, ep_key[4]);
    w.set_start();
    std::vector<int> pawns;
    for (const ListNode* n = w.piece_list[WPAWN]; n; n = n->next) pawns.push_back(n->square);
    EXPECT_EQ(pawns, (std::vector<int>{0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10}));
    uint64_t white_key = w.hkey;
    ASSERT_TRUE(w.set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"));
    EXPECT_EQ(w.hkey, white_key);
}

TEST(SetUp, RejectedTextKeepsThePosition) {
    SearchWorker& w = test_worker();
    const char* bad[] = {
        "rnbqkbnr/pppp",                                            // placement ends early
        "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",  // nine files
        "8/8/8/8/8/8/8/8 w - - 0 1",                                // no kings
        "kk6/8/8/8/8/8/8/K7 w - - 0 1",                             // two black kings
        "k7/8/8/8/8/8/1P6/K7 w - - 0 1" /* fine */,
        "k6P/8/8/8/8/8/8/K7 w - - 0 1",                             // pawn on the last rank
        "k6R/8/8/8/8/8/8/K7 b - - 0 1" /* fine: the side to move is in check */,
        "k6R/8/8/8/8/8/8/K7 w - - 0 1",                             // side not to move in check
        "",
    };
    w.set_start();
    for (const char* fen : bad) {
        uint64_t key = w.hkey;
        bool ok = w.set_fen(fen);
        if (std::string(fen) == "k7/8/8/8/8/8/1P6/K7 w - - 0 1" || std::string(fen) == "k6R/8/8/8/8/8/8/K7 b - - 0 1") {
            EXPECT_TRUE(ok);
            w.set_start();
            continue;
        }
        EXPECT_FALSE(ok) << fen;
        EXPECT_EQ(w.hkey, key) << fen;
        const char* what = "";
        EXPECT_TRUE(w.consistent(&what)) << fen << ": " << what;
    }
}

TEST(SetUp, ClampedFields) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 900"));
    EXPECT_LT(w.hply, MAX_GAME_HPLY - 100);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w - z9 0 1"));
    EXPECT_EQ(w.epsquare, 0);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w - e6 0 1"));  // no pawn that could have passed e6
    EXPECT_EQ(w.epsquare, 0);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1"));  // no rooks: no rights
    EXPECT_EQ(w.castle, 0);
}

TEST(SetUp, MirrorTwiceAndStart) {
    SearchWorker& w = test_worker();
    w.set_start();
    uint64_t k = w.hkey;
    w.mirror();
    EXPECT_EQ(w.player, 1);
    EXPECT_EQ(w.castle, 15);
    EXPECT_EQ(w.hkey, k);
    ASSERT_TRUE(w.set_fen(walk_starts[1]));
    Snapshot s = snap(w);
    w.mirror();
    w.mirror();
    EXPECT_TRUE(same(s, snap(w)));
}

TEST(Attacks, EdgeCases) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("k7/8/8/8/P7/8/8/R3K3 b - - 0 1"));
    EXPECT_EQ(w.attacked(0, sq("a8")), 0);
    ASSERT_TRUE(w.set_fen("k7/8/8/8/8/8/8/R3K3 b - - 0 1"));
    EXPECT_EQ(w.attacked(0, sq("a8")), 1);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
    EXPECT_EQ(w.blocked(sq("a1"), sq("h8")), 0);
    EXPECT_EQ(w.blocked(sq("a1"), sq("b3")), 1);
    // knight d4 pinned by the bishop b6 against the king e3
    ASSERT_TRUE(w.set_fen("4k3/8/1b6/8/3N4/4K3/8/8 w - - 0 1"));
    EXPECT_EQ(w.pin_direction(sq("d4"), 0), 15);
    EXPECT_EQ(w.pin_direction(sq("d4"), 1), 0);
    auto moves = generated(w, &Position::gen_quiets);
    for (Move m : moves)
        if (move_from(m) == sq("d4")) {
            EXPECT_EQ(w.leaves_king_attacked(m), 1);
        }
    // en passant that uncovers the king along the rank
    ASSERT_TRUE(w.set_fen("4k3/8/8/K2Pp2r/8/8/8/8 w - e6 0 1"));
    Move ep = make_move_word(sq("d5"), sq("e6"), WPAWN, BPAWN, 0, MOVE_EP);
    EXPECT_EQ(w.is_pseudo_legal(ep), 1);
    EXPECT_EQ(w.leaves_king_attacked(ep), 1);
    // the same along a diagonal, the uncovered man standing on a1 (square 0)
    ASSERT_TRUE(w.set_fen("rnb2r1k/pp5p/2pp2p1/q2Ppp2/8/1P3NP1/P3PPBP/Q4RK1 w - e6 0 3"));
    int ep_disc = 0;
    Move dxe6 = make_move_word(sq("d5"), sq("e6"), WPAWN, BPAWN, 0, MOVE_EP);
    EXPECT_EQ(w.gives_check(dxe6, &ep_disc), 2);
    EXPECT_EQ(ep_disc, sq("a1"));
    ASSERT_TRUE(w.set_fen("q4rk1/p3ppbp/1p3np1/8/Q2pP3/2PP2P1/PP3P1P/RNB2R1K b - e3 0 3"));
    Move dxe3 = make_move_word(sq("d4"), sq("e3"), BPAWN, WPAWN, 0, MOVE_EP);
    EXPECT_EQ(w.is_pseudo_legal(dxe3), 1);
    EXPECT_EQ(w.leaves_king_attacked(dxe3), 0);
    // castling through an attacked square; a quiet rook move; a wrong capture field
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/5r2/4K2R w K - 0 1"));
    EXPECT_EQ(w.is_pseudo_legal(0x20010604), 0);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1"));
    EXPECT_EQ(w.is_pseudo_legal(0x20010604), 1);
    EXPECT_EQ(w.is_pseudo_legal(make_move_word(sq("h1"), sq("h5"), WROOK, 0)), 1);
    EXPECT_EQ(w.is_pseudo_legal(make_move_word(sq("h1"), sq("h8"), WROOK, BQUEEN)), 0);
    // a queen promotion checking d8; a rook move that uncovers a bishop check and checks itself
    ASSERT_TRUE(w.set_fen("3k4/1P6/8/8/8/8/8/4K3 w - - 0 1"));
    int disc;
    EXPECT_EQ(w.gives_check(make_move_word(sq("b7"), sq("b8"), WPAWN, 0, WQUEEN), &disc), 1);
    ASSERT_TRUE(w.set_fen("7k/8/8/8/3R4/8/1B6/K7 w - - 0 1"));
    EXPECT_EQ(w.gives_check(make_move_word(sq("d4"), sq("d8"), WROOK, 0), &disc), 3);
    EXPECT_EQ(disc, sq("b2"));
}

TEST(MakeMove, EdgeCases) {
    SearchWorker& w = test_worker();
    w.set_start();
    Snapshot start = snap(w);
    Move e4 = make_move_word(sq("e2"), sq("e4"), WPAWN, 0);
    w.make_move(e4);
    EXPECT_EQ(w.epsquare, 0x24);
    w.make_move(make_move_word(sq("e7"), sq("e5"), BPAWN, 0));
    w.unmake_move();
    w.unmake_move();
    EXPECT_TRUE(same(start, snap(w)));
    // capturing the a8 rook removes black's queen-side right
    ASSERT_TRUE(w.set_fen("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1"));
    uint64_t before = w.hkey;
    Snapshot s = snap(w);
    Move bxa8 = make_move_word(sq("b7"), sq("a8"), WPAWN, BROOK, WQUEEN);
    w.make_move(bxa8);
    EXPECT_EQ(w.castle, 7);
    EXPECT_EQ(w.piece_list[WQUEEN]->square, sq("a8"));
    EXPECT_NE(w.hkey, before);
    w.unmake_move();
    EXPECT_TRUE(same(s, snap(w)));
    // castling keeps the rook's place in its list
    std::vector<int> rooks_before;
    for (const ListNode* n = w.piece_list[WROOK]; n; n = n->next) rooks_before.push_back(n->square);
    w.make_move(0x20010604);
    EXPECT_EQ(w.board[sq("f1")], WROOK);
    EXPECT_EQ(w.board[sq("g1")], WKING);
    EXPECT_EQ(w.castle & 3, 0);
    std::vector<int> rooks_after;
    for (const ListNode* n = w.piece_list[WROOK]; n; n = n->next) rooks_after.push_back(n->square);
    EXPECT_EQ(rooks_after, (std::vector<int>{sq("f1"), sq("a1")}));
    w.unmake_move();
    EXPECT_TRUE(same(s, snap(w)));
    // null move clears and restores the en-passant square
    w.set_start();
    w.make_move(e4);
    uint64_t k = w.hkey;
    w.make_null();
    EXPECT_EQ(w.epsquare, 0);
    EXPECT_EQ(w.hkey, k ^ ep_key[4]);
    w.unmake_null();
    EXPECT_EQ(w.epsquare, 0x24);
    EXPECT_EQ(w.hkey, k);
}

TEST(Generators, StartPositionOrder) {
    SearchWorker& w = test_worker();
    w.set_start();
    auto moves = generated(w, &Position::gen_all);
    ASSERT_EQ(moves.size(), 20u);
    std::vector<std::string> text;
    for (Move m : moves) {
        char b[8];
        move_to_coordinate(m, b);
        text.push_back(b);
    }
    std::vector<std::string> want = {"g1h3", "g1f3", "b1c3", "b1a3", "h2h3", "h2h4", "g2g3", "g2g4", "f2f3", "f2f4",
                                     "e2e3", "e2e4", "d2d3", "d2d4", "c2c3", "c2c4", "b2b3", "b2b4", "a2a3", "a2a4"};
    EXPECT_EQ(text, want);
}

TEST(Generators, PromotionsCastlingEnPassantChecks) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1"));
    auto caps = generated(w, &Position::gen_captures);
    std::vector<Move> want = {make_move_word(sq("b7"), sq("a8"), WPAWN, BROOK, WQUEEN),
                              make_move_word(sq("b7"), sq("a8"), WPAWN, BROOK, WKNIGHT),
                              make_move_word(sq("b7"), sq("a8"), WPAWN, BROOK, WROOK),
                              make_move_word(sq("b7"), sq("a8"), WPAWN, BROOK, WBISHOP),
                              make_move_word(sq("b7"), sq("b8"), WPAWN, 0, WQUEEN)};
    ASSERT_GE(caps.size(), 5u);
    EXPECT_EQ(std::vector<Move>(caps.begin(), caps.begin() + 5), want);
    auto quiets = generated(w, &Position::gen_quiets);
    int under = 0;
    for (Move m : quiets) under += move_promotion(m) != 0;
    EXPECT_EQ(under, 3);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1"));
    EXPECT_EQ(generated(w, &Position::gen_quiets)[0], 0x20010604u);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/6b1/4K2R w K - 0 1"));  // bishop g2 hits f1
    EXPECT_NE(generated(w, &Position::gen_quiets)[0], 0x20010604u);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/4K2R w K - 0 1"));
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/b7/4K2R w K - 0 1"));  // a2 bishop attacks nothing relevant
    EXPECT_EQ(generated(w, &Position::gen_quiets)[0], 0x20010604u);
    // en passant for black after e2e4
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1"));
    w.make_move(make_move_word(sq("e2"), sq("e4"), WPAWN, 0));
    auto bc = generated(w, &Position::gen_captures);
    EXPECT_NE(std::find(bc.begin(), bc.end(), make_move_word(sq("d4"), sq("e3"), BPAWN, WPAWN, 0, MOVE_EP)), bc.end());
    // quiet checks: knight b5 against king e8
    ASSERT_TRUE(w.set_fen("4k3/8/8/1N6/8/8/8/4K3 w - - 0 1"));
    auto checks = generated(w, &Position::gen_checks);
    std::vector<Move> kn = {make_move_word(sq("b5"), sq("d6"), WKNIGHT, 0), make_move_word(sq("b5"), sq("c7"), WKNIGHT, 0)};
    EXPECT_EQ(checks, kn);
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/3p1p2/8/4K3 b - - 0 1"));
    auto pc = generated(w, &Position::gen_checks);
    std::vector<Move> pw = {make_move_word(sq("d3"), sq("d2"), BPAWN, 0), make_move_word(sq("f3"), sq("f2"), BPAWN, 0)};
    EXPECT_EQ(pc, pw);
}

TEST(Generators, EvasionEdgeCases) {
    SearchWorker& w = test_worker();
    // double check (rook e2 moves away uncovering the queen e8 and checks from c... ): king moves only
    ASSERT_TRUE(w.set_fen("k3q3/8/8/8/8/8/4n3/R3K3 b - - 0 1"));
    w.make_move(make_move_word(sq("e2"), sq("d3"), BKNIGHT, 0));  // knight check d3 plus the e-file queen
    ASSERT_EQ(w.history[w.hply - 1].checks, 3);
    auto ev = generated(w, &Position::gen_evasions);
    ASSERT_FALSE(ev.empty());
    for (Move m : ev) EXPECT_EQ(move_piece(m), WKING);
    // rook check along the first rank: the king may not step behind itself
    ASSERT_TRUE(w.set_fen("7k/8/8/8/8/8/r7/4K3 b - - 0 1"));
    w.make_move(make_move_word(sq("a2"), sq("a1"), BROOK, 0));
    ASSERT_TRUE(w.in_check());
    ev = generated(w, &Position::gen_evasions);
    for (Move m : ev) EXPECT_NE(move_to(m), sq("f1"));
    // knight check: no interpositions
    ASSERT_TRUE(w.set_fen("4k3/8/8/8/8/8/8/R3K1n1 b - - 0 1"));
    w.make_move(make_move_word(sq("g1"), sq("f3"), BKNIGHT, 0));
    ev = generated(w, &Position::gen_evasions);
    for (Move m : ev) EXPECT_TRUE(move_piece(m) == WKING || move_to(m) == sq("f3"));
    // the checking pawn just double-stepped beside a capturing pawn
    ASSERT_TRUE(w.set_fen("8/2p5/8/1P6/3K4/8/8/7k b - - 0 1"));
    w.make_move(make_move_word(sq("c7"), sq("c5"), BPAWN, 0));
    ASSERT_TRUE(w.in_check());
    ev = generated(w, &Position::gen_evasions);
    EXPECT_NE(std::find(ev.begin(), ev.end(), make_move_word(sq("b5"), sq("c6"), WPAWN, BPAWN, 0, MOVE_EP)), ev.end());
}

// The oracle over random walks: generators, legality, make/unmake, keys, checks, picker.
TEST(Oracle, RandomWalks) {
    SearchWorker& w = test_worker();
    std::mt19937 rng(12345);
    WalkCounts counts;
    random_walks(w, walk_starts, rng, counts);
    if (HasFatalFailure()) return;
    EXPECT_GT(counts.positions, 300);
    EXPECT_GT(counts.in_check, 10);
}

TEST(CopyPosition, MakeUnmakeOnTheCopy) {
    SearchWorker& src = test_worker();
    ASSERT_TRUE(src.set_fen(walk_starts[1]));
    SearchWorker& dst = worker_pool[5];
    copy_position(dst, src);
    Snapshot s = snap(src);
    EXPECT_TRUE(same(s, snap(dst)));
    MoveList all;
    all.count = 0;
    dst.gen_all(all);
    for (int i = 0; i < all.count; i++) {
        dst.make_move(all.moves[i]);
        dst.unmake_move();
    }
    EXPECT_TRUE(same(s, snap(dst)));
    const char* what = "";
    EXPECT_TRUE(dst.consistent(&what)) << what;
}

// Every legal move's SAN reads back as that move, and no two moves share one.
TEST(Notation, SanOfEveryLegalMoveReadsBack) {
    SearchWorker& w = test_worker();
    std::vector<const char*> starts = walk_starts;
    starts.push_back("1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1");  // Chess960 castling
    starts.push_back("4k3/8/8/8/1N3N2/8/1N3N2/4K3 w - - 0 1");          // four knights on one square
    for (const char* fen : starts) {
        ASSERT_TRUE(w.set_fen(fen)) << fen;
        const uint64_t key = w.hkey;
        MoveList legal;
        gen_legal_moves(w, legal);
        std::set<std::string> seen;
        for (int i = 0; i < legal.count; i++) {
            char san[16];
            move_to_san(w, legal.moves[i], san);
            EXPECT_EQ(w.hkey, key) << fen;
            EXPECT_TRUE(seen.insert(san).second) << fen << " " << san;
            Move back = 0;
            char copy[16];
            strcpy(copy, san);
            ASSERT_TRUE(parse_san(w, copy, &back)) << fen << " " << san;
            EXPECT_EQ(back, legal.moves[i]) << fen << " " << san;
        }
    }
}

TEST(Notation, SanForms) {
    SearchWorker& w = test_worker();
    struct Case {
        const char *fen, *move, *san;
    } cases[] = {
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "h5f7", "Qxf7#"},
        {"4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1", "a7a8q", "a8=Q+"},
        {"4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1", "O-O"},
        {"4k3/P7/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1", "O-O-O"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
        {"4k3/8/8/8/1N3N2/8/1N3N2/4K3 w - - 0 1", "b4d3", "Nb4d3"},
        {"4k3/8/8/8/1N3N2/8/1N3N2/4K3 w - - 0 1", "b2d1", "Nbd1"},
        {"4k3/8/8/8/5N2/8/1N3N2/4K3 w - - 0 1", "f4d3", "N4d3"},
        {"4k3/8/8/8/8/8/R6R/4K3 w - - 0 1", "a2d2", "Rad2"},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", "g1h1", "O-O"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        Move m = 0;
        ASSERT_TRUE(parse_move_text(w, c.move, CASTLING_KING_TAKES_ROOK, &m)) << c.fen << " " << c.move;
        char san[16];
        move_to_san(w, m, san);
        EXPECT_STREQ(san, c.san) << c.fen << " " << c.move;
    }
}
