// Chess960 on the board: castling fields of FEN in and out, castling with
// every placement of king and rook, the rights, the check a castling gives,
// castling as text in each protocol's form, and the oracle's random walks
// from Chess960 positions.
#include <cstring>
#include <string>
#include "board_oracle.h"
#include "epd_reader.h"
#include "board/fen.h"
#include "board/notation.h"
#include "search/perft.h"

using namespace board_test;

namespace {
std::string fen_of(const Position& p) {
    char text[FEN_TEXT_SIZE];
    position_to_fen(p, text);
    return text;
}

Move castle_of(const Position& p, int wing) { return castle_move(p.player, wing, p.king_square(p.player)); }

std::vector<int> list_of(const Position& p, int code) {
    std::vector<int> l;
    for (const ListNode* n = p.piece_list[code]; n; n = n->next) l.push_back(n->square);
    return l;
}

bool generated_castle(SearchWorker& w, int wing) {
    for (Move m : generated(w, &Position::gen_quiets))
        if (move_is_castle(m) && castle_wing(m) == wing) return true;
    return false;
}
}  // namespace

TEST(Chess960, CastlingFieldsOfFen) {
    SearchWorker& w = test_worker();
    const int none = -1;
    struct Case {
        const char* fen;
        int castle;
        int rooks[4];  // K Q k q: the rook's square, or none when the right is absent
    } cases[] = {
        // Shredder-FEN, and X-FEN's KQkq for the outermost rooks
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, {sq("h1"), sq("f1"), sq("h8"), sq("f8")}},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 15, {sq("h1"), sq("f1"), sq("h8"), sq("f8")}},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 15, {sq("h1"), sq("a1"), sq("h8"), sq("a8")}},
        // an inner rook by its file, the outer one by K or Q
        {"1r2k2r/8/8/8/8/8/8/RR2K1RR w BGbg - 0 1", 11, {sq("g1"), sq("b1"), none, sq("b8")}},  // no rook on g8
        {"1r2k2r/8/8/8/8/8/8/RR2K1RR w KQkq - 0 1", 15, {sq("h1"), sq("a1"), sq("h8"), sq("b8")}},
        // X-FEN's K with the king off the e-file
        {"2r1k1r1/8/8/8/8/8/8/1R3KR1 w KQkq - 0 1", 15, {sq("g1"), sq("b1"), sq("g8"), sq("c8")}},
        // dropped: no rook on that wing or file, a king off its back rank, a letter on the king's file
        {"4k3/8/8/8/8/8/8/R3K3 w KQkq - 0 1", 2, {none, sq("a1"), none, none}},
        {"r3k3/8/8/8/8/8/4K3/R7 w QqC - 0 1", 8, {none, none, none, sq("a8")}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w EeKk - 0 1", 5, {sq("h1"), none, sq("h8"), none}},
        // the first letter of a wing holds; unknown letters are passed over
        {"1r2k2r/8/8/8/8/8/8/RR2K1RR w GKxQ - 0 1", 3, {sq("g1"), sq("a1"), none, none}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        EXPECT_EQ(w.castle, c.castle) << c.fen;
        for (int i = 0; i < 4; i++)
            if (c.rooks[i] != none) {
                EXPECT_EQ(w.castle_rook[i], c.rooks[i]) << c.fen << " right " << i;
            }
        const char* what = "";
        EXPECT_TRUE(w.consistent(&what)) << c.fen << ": " << what;
    }
}

TEST(Chess960, FenRoundTrips) {
    SearchWorker& w = test_worker();
    // X-FEN out: K/Q for outermost rooks, file letters for inner ones
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
         "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1"},
        {"1r2k2r/8/8/8/8/8/8/RR2K1RR w BGbg - 0 1", "1r2k2r/8/8/8/8/8/8/RR2K1RR w GBq - 0 1"},
        {"2r1kr2/8/8/8/8/8/8/1R2KR2 w FBfc - 3 20", "2r1kr2/8/8/8/8/8/8/1R2KR2 w KQkq - 3 20"},
        {"rk6/8/8/8/8/8/2P1P3/2RKR3 b a - 0 1", "rk6/8/8/8/8/8/2P1P3/2RKR3 b q - 0 1"},
        {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3",
         "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.in)) << c.in;
        EXPECT_EQ(fen_of(w), c.out) << c.in;
    }
    // Every suite position comes back as the same position, and a standard
    // one with the castling field it was given.
    for (const char* file : {"perftsuite.epd", "perft_960.epd"}) {
        auto positions = read_perft_file(std::string(TEST_DATA_DIR) + "/" + file);
        ASSERT_GT(positions.size(), 20u);
        for (const auto& c : positions) {
            ASSERT_TRUE(w.set_fen(c.fen.c_str())) << c.fen;
            const Snapshot first = snap(w);
            const std::string out = fen_of(w);
            ASSERT_TRUE(w.set_fen(out.c_str())) << out;
            EXPECT_TRUE(same(first, snap(w))) << c.fen << " -> " << out;
            EXPECT_EQ(fen_of(w), out);
            if (!strcmp(file, "perftsuite.epd")) {
                auto field = [](const std::string& f) {
                    size_t a = f.find(' ', f.find(' ') + 1) + 1;
                    return f.substr(a, f.find(' ', a) - a);
                };
                EXPECT_EQ(field(out), field(c.fen)) << c.fen;
                EXPECT_TRUE(w.standard_castling()) << c.fen;
            }
        }
    }
}

TEST(Chess960, CastlingMovesBothMen) {
    SearchWorker& w = test_worker();
    struct Case {
        const char* fen;
        int wing;
        const char *king_to, *rook_from, *rook_to;
    } cases[] = {
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", KING_SIDE, "g1", "h1", "f1"},    // king stays
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", QUEEN_SIDE, "c1", "b1", "d1"},   // king crosses four squares
        {"r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1", KING_SIDE, "g1", "g1", "f1"},  // the two swap
        {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R3K1R1 b GAga - 0 1", KING_SIDE, "g8", "g8", "f8"},
        {"2r1kr2/pp3ppp/8/8/8/8/PP3PPP/1R2KR2 w FBfc - 0 1", KING_SIDE, "g1", "f1", "f1"},            // rook stays
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", QUEEN_SIDE, "c1", "a1", "d1"},              // king one square
        {"rk1r4/1ppp4/8/8/8/8/1PPP4/RK1R4 w DAda - 0 1", KING_SIDE, "g1", "d1", "f1"},       // king from b to g
        {"r1k4r/pppppppp/8/8/8/8/PPPPPPPP/R1K4R w HAha - 0 1", QUEEN_SIDE, "c1", "a1", "d1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", QUEEN_SIDE, "c1", "a1", "d1"},           // standard chess
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        const int P = w.player, king = piece_code(P, KING), rook = piece_code(P, ROOK);
        const Move m = castle_of(w, c.wing);
        ASSERT_TRUE(generated_castle(w, c.wing)) << c.fen;
        ASSERT_EQ(w.is_pseudo_legal(m), 1) << c.fen;
        const Snapshot before = snap(w);
        std::vector<int> rooks = list_of(w, rook);
        const int rf = sq(c.rook_from);
        for (int& r : rooks)
            if (r == rf) r = sq(c.rook_to);
        w.make_move(m);
        EXPECT_EQ(w.board[sq(c.king_to)], king) << c.fen;
        EXPECT_EQ(w.board[sq(c.rook_to)], rook) << c.fen;
        EXPECT_EQ(w.king_square(P), sq(c.king_to)) << c.fen;
        EXPECT_EQ(list_of(w, rook), rooks) << "the rook keeps its place in its list: " << c.fen;
        EXPECT_EQ(w.castle & (castle_right(P, KING_SIDE) | castle_right(P, QUEEN_SIDE)), 0) << c.fen;
        int men = 0;
        for (int f = 0; f < 8; f++) men += w.board[back_rank_square(P, f)] != EMPTY;
        int men_before = 0;
        for (int f = 0; f < 8; f++) men_before += before.board[48 + back_rank_square(P, f)] != EMPTY;
        EXPECT_EQ(men, men_before) << c.fen;
        const char* what = "";
        EXPECT_TRUE(w.consistent(&what)) << c.fen << ": " << what;
        w.unmake_move();
        EXPECT_TRUE(same(before, snap(w))) << c.fen;
    }
}

TEST(Chess960, RightsLostByMovesAndCaptures) {
    SearchWorker& w = test_worker();
    struct Case {
        const char* fen;
        const char *from, *to;
        int castle_after;
    } cases[] = {
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "b1", "b8", 4 | 1},  // a rook takes the other's: both b-rights go
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "g1", "g8", 8 | 2},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "g1", "g4", 15 & ~1},  // the rook moves
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "e1", "d2", 12},       // the king moves
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", "f1", "f2", 15 & ~2},
        {"rk1r4/1pp5/8/8/8/8/1PP5/RK1R4 w DAda - 0 1", "d1", "d8", 15 & ~1 & ~4},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        Move m = parse_coordinate_move((std::string(c.from) + c.to).c_str());
        ASSERT_TRUE(match_legal_move(w, &m)) << c.fen << " " << c.from << c.to;
        w.make_move(m);
        EXPECT_EQ(w.castle, c.castle_after) << c.fen << " " << c.from << c.to;
        const char* what = "";
        EXPECT_TRUE(w.consistent(&what)) << c.fen << ": " << what;
        // the keys of a fresh set-up of the same position
        const uint64_t key = w.hkey;
        const std::string fen = fen_of(w);
        SearchWorker& fresh = worker_pool[6];
        ASSERT_TRUE(fresh.set_fen(fen.c_str())) << fen;
        EXPECT_EQ(fresh.hkey, key) << fen;
        EXPECT_EQ(fresh.castle, w.castle) << fen;
        w.unmake_move();
    }
}

TEST(Chess960, CastlingSafetyAndCheck) {
    SearchWorker& w = test_worker();
    // The rook on b1 hides a1 from the king's target c1.
    struct Allowed {
        const char* fen;
        bool queen_side;
    } allowed[] = {
        {"7k/8/8/8/8/8/8/qRK5 w B - 0 1", false},
        {"7k/8/8/8/8/8/8/rRK5 w B - 0 1", false},
        {"7k/8/8/8/8/8/8/bRK5 w B - 0 1", true},
        {"7k/8/8/8/8/8/8/nRK5 w B - 0 1", true},
        {"rk5K/8/8/8/8/8/8/8 b a - 0 1", true},
        {"Rrk4K/8/8/8/8/8/8/8 b b - 0 1", false},
        // the king's squares are attacked: its own (check), one it crosses, its target
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", true},
        {"1r4kr/pp3ppp/8/8/8/2b5/PP3PPP/1R4KR w HBhb - 0 1", false},
        {"1r4kr/pp3ppp/8/8/8/8/PP1b1PPP/1R4KR w HBhb - 0 1", false},
    };
    for (const Allowed& c : allowed) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        EXPECT_EQ(generated_castle(w, QUEEN_SIDE), c.queen_side) << c.fen;
        EXPECT_EQ(w.is_pseudo_legal(castle_of(w, QUEEN_SIDE)), c.queen_side ? 1 : 0) << c.fen;
    }
    // The check of the castling rook: gives_check agrees with the board after the move.
    struct Check {
        const char* fen;
        int wing;
        int checks;
        const char* discover;
    } checks[] = {
        {"8/8/8/8/8/8/8/R4K1k w A - 0 1", QUEEN_SIDE, 2, "d1"},  // through the king's empty square
        {"8/8/8/8/8/8/8/RK2k3 w A - 0 1", QUEEN_SIDE, 2, "d1"},  // beside the king
        {"3k4/8/8/8/8/8/8/RK6 w A - 0 1", QUEEN_SIDE, 2, "d1"},  // along the file
        {"8/8/8/8/8/8/8/knRK4 w C - 0 1", QUEEN_SIDE, 0, "a1"},  // the king, now on c1, stands between
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", QUEEN_SIDE, 2, "d1"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", KING_SIDE, 2, "f1"},
    };
    for (const Check& c : checks) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        const Move m = castle_of(w, c.wing);
        ASSERT_EQ(w.is_pseudo_legal(m), 1) << c.fen;
        int discover = 0;
        EXPECT_EQ(w.gives_check(m, &discover), c.checks) << c.fen;
        if (c.checks) {
            EXPECT_EQ(discover, sq(c.discover)) << c.fen;
        }
        w.make_move(m);
        EXPECT_EQ(w.side_in_check(), c.checks != 0) << c.fen;
        if (c.checks) {
            // the evasions of that check are the legal moves
            std::set<Move> ev, legal;
            for (Move e : generated(w, &Position::gen_evasions))
                if (king_safe_after(w, e)) ev.insert(e);
            MoveList all;
            gen_legal_moves(w, all);
            legal.insert(all.moves, all.moves + all.count);
            EXPECT_EQ(ev, legal) << c.fen;
        }
        w.unmake_move();
    }
}

TEST(Chess960, ForeignCastlingWords) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1"));
    EXPECT_EQ(w.is_pseudo_legal(castle_move(0, KING_SIDE, sq("g1"))), 1);  // from = to, the king stays
    EXPECT_EQ(w.is_pseudo_legal(castle_move(0, KING_SIDE, sq("e1"))), 0);  // not the king's square
    EXPECT_EQ(w.is_pseudo_legal(make_move_word(sq("g1"), sq("g1"), WKING, 0)), 0);  // a king's "move" to itself
    EXPECT_EQ(w.is_pseudo_legal(make_move_word(sq("g1"), sq("e1"), WKING, 0, 0, MOVE_CASTLE)), 0);
    // the standard words in a position without those rights
    EXPECT_EQ(w.is_pseudo_legal(0x20010604), 0);
    EXPECT_EQ(w.is_pseudo_legal(0x20010204), 0);
    ASSERT_TRUE(w.set_fen("1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w - - 0 1"));
    EXPECT_EQ(w.is_pseudo_legal(castle_move(0, KING_SIDE, sq("g1"))), 0);
}

TEST(Chess960, StandardCastlingTest) {
    SearchWorker& w = test_worker();
    const char* standard[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
                              "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                              "4k3/8/8/8/8/8/8/4K1R1 w - - 0 1"};
    const char* chess960[] = {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1",
                              "r3kr2/8/8/8/8/8/8/R3KR2 w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1",
                              "r3k2r/8/8/8/8/8/8/R3K1R1 w Kq - 0 1"};
    for (const char* fen : standard) {
        ASSERT_TRUE(w.set_fen(fen));
        EXPECT_TRUE(w.standard_castling()) << fen;
    }
    for (const char* fen : chess960) {
        ASSERT_TRUE(w.set_fen(fen));
        EXPECT_FALSE(w.standard_castling()) << fen;
    }
}

TEST(Chess960, MirrorAndCopyKeepTheCastlingRooks) {
    SearchWorker& w = test_worker();
    for (const char* fen : {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
                            "rk1r4/1pp5/8/8/8/8/1PP5/RK1R4 w DAda - 0 1"}) {
        ASSERT_TRUE(w.set_fen(fen));
        const Snapshot s = snap(w);
        const uint64_t count = perft(w, 3);
        w.mirror();
        EXPECT_EQ(perft(w, 3), count) << fen;
        EXPECT_EQ(w.castle_rook[castle_index(1, KING_SIDE)], s.castle_rook[castle_index(0, KING_SIDE)] ^ 0x70);
        w.mirror();
        EXPECT_TRUE(same(s, snap(w))) << fen;
        SearchWorker& dst = worker_pool[5];
        copy_position(dst, w);
        EXPECT_TRUE(same(s, snap(dst))) << fen;
        EXPECT_EQ(perft(dst, 3), count) << fen;
    }
}

TEST(Chess960, CastlingAsText) {
    SearchWorker& w = test_worker();
    struct Case {
        const char* fen;
        int wing;
        const char *king_move, *plain, *takes_rook, *o_o, *long_algebraic;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", KING_SIDE, "e1g1", "e1g1", "e1h1", "O-O", "Ke1-g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", QUEEN_SIDE, "e8c8", "e8c8", "e8a8", "O-O-O", "Ke8-c8"},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", KING_SIDE, "g1g1", "g1h1", "g1h1", "O-O", "O-O"},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", QUEEN_SIDE, "g1c1", "g1c1", "g1b1", "O-O-O", "O-O-O"},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", QUEEN_SIDE, "b1c1", "b1a1", "b1a1", "O-O-O", "O-O-O"},
        {"r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1", KING_SIDE, "f1g1", "f1g1", "f1g1", "O-O", "O-O"},
        {"rk1r4/1ppp4/8/8/8/8/1PPP4/RK1R4 w DAda - 0 1", KING_SIDE, "b1g1", "b1g1", "b1d1", "O-O", "O-O"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        const Move m = castle_of(w, c.wing);
        ASSERT_EQ(w.is_pseudo_legal(m), 1) << c.fen;
        char buf[16];
        const struct {
            CastlingText style;
            const char* text;
        } forms[] = {{CASTLING_KING_MOVE, c.king_move}, {CASTLING_PLAIN_KING_MOVE, c.plain},
                     {CASTLING_KING_TAKES_ROOK, c.takes_rook}, {CASTLING_O_O, c.o_o}};
        for (const auto& f : forms) {
            move_text(w, m, f.style, buf);
            EXPECT_STREQ(buf, f.text) << c.fen;
            // and it reads back as the castling
            Move back = 0;
            if (f.style == CASTLING_KING_MOVE) continue;
            EXPECT_TRUE(parse_move_text(w, f.text, f.style, &back)) << c.fen << " " << f.text;
            EXPECT_EQ(back, m) << c.fen << " " << f.text;
        }
        move_to_long_algebraic(m, buf);
        EXPECT_STREQ(buf, c.long_algebraic) << c.fen;
    }
}

TEST(Chess960, ReadingMovesOfEachForm) {
    SearchWorker& w = test_worker();
    const Move none = 0;
    struct Case {
        const char* fen;
        const char* text;
        CastlingText style;
        const char* from;  // of the move read; nullptr: refused
        const char* to;
        bool castle;
    } cases[] = {
        // king b1 beside its rook a1: b1c1 is the plain king step; the castling is b1a1 or O-O-O
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1c1", CASTLING_KING_TAKES_ROOK, "b1", "c1", false},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1c1", CASTLING_O_O, "b1", "c1", false},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1a1", CASTLING_KING_TAKES_ROOK, "b1", "c1", true},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1a1", CASTLING_PLAIN_KING_MOVE, "b1", "c1", true},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "O-O-O", CASTLING_O_O, "b1", "c1", true},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "0-0-0", CASTLING_O_O, "b1", "c1", true},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "O-O-O#", CASTLING_O_O, "b1", "c1", true},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "O-O-O", CASTLING_KING_TAKES_ROOK, nullptr, nullptr, false},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "O-O", CASTLING_O_O, nullptr, nullptr, false},
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w A - 0 1", "b1a1", CASTLING_KING_MOVE, nullptr, nullptr, false},
        // the king onto its own rook without the right, or while castling is not allowed
        {"2rkr3/2p1p3/8/8/8/8/8/RK6 w - - 0 1", "b1a1", CASTLING_KING_TAKES_ROOK, nullptr, nullptr, false},
        {"7k/8/8/8/8/8/8/qRK5 w B - 0 1", "c1b1", CASTLING_KING_TAKES_ROOK, nullptr, nullptr, false},
        {"7k/8/8/8/8/8/8/qRK5 w B - 0 1", "O-O-O", CASTLING_O_O, nullptr, nullptr, false},
        // the king's move to its castling square where nothing else looks the same
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", CASTLING_KING_TAKES_ROOK, "e1", "g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", CASTLING_PLAIN_KING_MOVE, "e1", "g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", CASTLING_KING_MOVE, "e1", "g1", true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", CASTLING_KING_MOVE, nullptr, nullptr, false},
        {"rk1r4/1ppp4/8/8/8/8/1PPP4/RK1R4 w DAda - 0 1", "b1g1", CASTLING_KING_TAKES_ROOK, "b1", "g1", true},
        {"rk1r4/1ppp4/8/8/8/8/1PPP4/RK1R4 w DAda - 0 1", "b1d1", CASTLING_O_O, "b1", "g1", true},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", "g1h1", CASTLING_KING_TAKES_ROOK, "g1", "g1", true},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", "g1c1", CASTLING_PLAIN_KING_MOVE, "g1", "c1", true},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR b HBhb - 0 1", "g8b8", CASTLING_KING_TAKES_ROOK, "g8", "c8", true},
        // plain moves and promotions as ever
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", "a2a4", CASTLING_O_O, "a2", "a4", false},
        {"1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1", "a2a5", CASTLING_O_O, nullptr, nullptr, false},
        {"1r4kr/pP3ppp/8/8/8/8/P4PPP/1R4KR w HBhb - 0 1", "b7b8q", CASTLING_O_O, nullptr, nullptr, false},
        {"1r4kr/pP3ppp/8/8/8/8/P4PPP/1R4KR w HBhb - 0 1", "b7a8n", CASTLING_KING_TAKES_ROOK, nullptr, nullptr, false},
        {"r5kr/1P3ppp/8/8/8/8/P4PPP/1R4KR w HBh - 0 1", "b7a8n", CASTLING_KING_TAKES_ROOK, "b7", "a8", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen)) << c.fen;
        const uint64_t key = w.hkey;
        Move m = none;
        const bool ok = parse_move_text(w, c.text, c.style, &m);
        EXPECT_EQ(w.hkey, key);
        EXPECT_EQ(ok, c.from != nullptr) << c.fen << " " << c.text << " style " << c.style;
        if (!ok || !c.from) continue;
        EXPECT_EQ(move_from(m), sq(c.from)) << c.fen << " " << c.text;
        EXPECT_EQ(move_to(m), sq(c.to)) << c.fen << " " << c.text;
        EXPECT_EQ(move_is_castle(m), c.castle) << c.fen << " " << c.text;
    }
}

TEST(Chess960, SanCastlingFromAnyKingFile) {
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen("1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1"));
    char oo[] = "O-O", ooo[] = "O-O-O+", kg[] = "Kf1";
    Move m = 0;
    ASSERT_TRUE(parse_san(w, oo, &m));
    EXPECT_EQ(m, castle_of(w, KING_SIDE));
    ASSERT_TRUE(parse_san(w, ooo, &m));
    EXPECT_EQ(m, castle_of(w, QUEEN_SIDE));
    ASSERT_TRUE(parse_san(w, kg, &m));
    EXPECT_FALSE(move_is_castle(m));
}

TEST(Chess960, OracleRandomWalks) {
    SearchWorker& w = test_worker();
    const std::vector<const char*> starts = {
        "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
        "rk1r4/1pp5/8/8/8/8/1PP5/RK1R4 w DAda - 0 1",
        "r3k1r1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1",
        "1r2k1r1/pp3ppp/8/8/8/8/PP3PPP/1R2K1R1 b GBgb - 0 1",
        "1r4kr/pp3ppp/8/8/8/8/PP3PPP/1R4KR w HBhb - 0 1",
        "1q5k/8/8/8/8/8/P1P5/rRK5 w B - 0 1",
        "rkrbbqnn/pppppppp/8/8/8/8/PPPPPPPP/RKRBBQNN w CAca - 0 1",
        "2r1kr2/pp4pp/8/8/8/8/PP4PP/1R2KR2 w FBfc - 0 1",
    };
    std::mt19937 rng(960);
    WalkCounts counts;
    random_walks(w, starts, rng, counts);
    if (HasFatalFailure()) return;
    EXPECT_GT(counts.positions, 300);
}
