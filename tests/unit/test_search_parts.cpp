// Transposition table, quiescence, draw test, move ordering, SEE, notation,
// time budgets, game end and the bitbase contract.
#include <gtest/gtest.h>
#include <algorithm>
#include <dlfcn.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine_setup.h"
#include "eval/bitbase.h"
#include "eval/evaluate.h"
#include "frontend/engine_state.h"
#include "frontend/game_end.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/xboard_thinking.h"
#include "frontend/time_control.h"
#include "search/move_order.h"
#include "search/node_prologue.h"
#include "search/parallel.h"
#include "search/qsearch.h"
#include "search/root_search.h"
#include "search/search_state.h"
#include "search/trans_table.h"

namespace {
int sq(const char* t) { return (t[1] - '1') * 16 + (t[0] - 'a'); }

Move find_move(SearchWorker& w, const char* text) {
    Move m = parse_coordinate_move(text);
    return match_legal_move(w, &m) ? m : 0;
}

void play(SearchWorker& w, std::vector<const char*> moves) {
    for (const char* t : moves) {
        Move m = find_move(w, t);
        ASSERT_NE(m, 0u) << t;
        w.make_move(m);
    }
}

SearchWorker& at(const char* fen) {
    SearchWorker& w = test_worker();
    EXPECT_TRUE(w.set_fen(fen)) << fen;
    w.ply = 0;
    w.cur = w.stack;
    return w;
}
}  // namespace

// Every score a mate can have is shown as 10000 less its plies (plus one, as
// a mate in one move shows 9998): the longest bitbase win (85 plies) and a
// mate 70 plies away (17200) too; evaluations stay centipawns.
TEST(ThinkingLine, MatesAndScoresAsShown) {
    const struct {
        int score, shown;
    } cases[] = {
        {MATE_SCORE - 80, 9998},       {80 - MATE_SCORE, -9998},         {17200, 9930},   {-17200, -9930},
        {17160, 9929},                 {MATE_SCORE - 40 * 86, 9914},    {-(MATE_SCORE - 40 * 86), -9914},
        {MATE_BOUND, 10000 - 160},     {MATE_BOUND - 1, MATE_BOUND - 1}, {-MATE_BOUND + 1, -MATE_BOUND + 1},
        {12458, 12458},                {0, 0},                           {-350, -350},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_score(c.score), c.shown) << c.score;
}

TEST(TransTable, BoundsDepthsAndResultCodes) {
    engine_setup();
    alloc_trans_table(256);
    trans_table.tt_age = 0;
    const uint64_t k = 0x123456789ULL;
    int s;
    Move m;
    EXPECT_EQ(tt_probe(0, k, 5, 0, -100, 100, &s, &m), 0);
    tt_store(0, k, 5, 0, HASH_EXACT, 40, 0x1234);
    EXPECT_EQ(tt_probe(1, k, 5, 0, -100, 100, &s, &m), 0);  // the other side's half
    EXPECT_EQ(tt_probe(0, k, 5, 0, -100, 100, &s, &m), 3);
    EXPECT_EQ(s, 40);
    EXPECT_EQ(m, 0x1234u);
    EXPECT_EQ(tt_probe(0, k, 6, 0, -100, 100, &s, &m), 2);  // searched shallower than asked: move only
    tt_store(0, k, 5, 0, HASH_LOWER, 40, 0);
    EXPECT_EQ(m, 0x1234u);
    EXPECT_EQ(tt_probe(0, k, 5, 0, -100, 30, &s, &m), 5);
    EXPECT_EQ(tt_probe(0, k, 5, 0, -100, 100, &s, &m), 2);  // lower bound below beta
    EXPECT_EQ(m, 0x1234u);                                  // a store without a move kept it
    tt_store(0, k, 5, 0, HASH_UPPER, 40, 0);
    EXPECT_EQ(tt_probe(0, k, 5, 0, 50, 100, &s, &m), 4);
    EXPECT_EQ(tt_probe(0, k, 5, 0, 10, 100, &s, &m), 1);   // above alpha, below beta
    EXPECT_EQ(tt_probe(0, k, 5, 0, 10, 30, &s, &m), 2);    // above beta
    EXPECT_EQ(tt_probe(0, k, 9, 0, 50, 100, &s, &m), 1);   // four plies shallower
    EXPECT_EQ(tt_probe(0, k, 10, 0, 50, 100, &s, &m), 2);  // five plies shallower
    // pv_move stores
    tt_store(0, k, 7, 0, HASH_EXACT, 55, 0x1234);
    tt_store(0, k, 0, 0, HASH_PV_MOVE, 0, 0x1234);
    EXPECT_EQ(tt_probe(0, k, 7, 0, -100, 100, &s, &m), 3);
    EXPECT_EQ(s, 55);
    tt_store(0, k, 0, 0, HASH_PV_MOVE, 0, 0x5678);
    EXPECT_EQ(tt_probe(0, k, 1, 0, -100, 100, &s, &m), 2);
    EXPECT_EQ(m, 0x5678u);
}

TEST(TransTable, MateScoresByDistance) {
    engine_setup();
    alloc_trans_table(256);
    int s;
    Move m;
    tt_store(0, 77, 3, 0, HASH_EXACT, 3000, 0);
    tt_probe(0, 77, 3, 5, -30000, 30000, &s, &m);
    EXPECT_EQ(s, 3000);
    tt_store(0, 78, 3, 0, HASH_EXACT, 3001, 0);
    tt_probe(0, 78, 3, 0, -30000, 30000, &s, &m);
    EXPECT_EQ(s, 3001);
    tt_probe(0, 78, 3, 2, -30000, 30000, &s, &m);
    EXPECT_EQ(s, 2921);
    tt_store(1, 79, 3, 4, HASH_EXACT, -19000, 0);
    tt_probe(1, 79, 3, 1, -30000, 30000, &s, &m);
    EXPECT_EQ(s, -19000 - 200 + 80);
}

TEST(TransTable, ReplacementKeepsDeepCurrentEntries) {
    engine_setup();
    alloc_trans_table(1);
    trans_table.tt_age = 3;
    int s;
    Move m;
    // four keys in the only bucket, then a fifth replaces the shallowest
    for (int i = 0; i < 4; i++) tt_store(0, 100 + i, 10 - i, 0, HASH_EXACT, i, 0);
    tt_store(0, 200, 2, 0, HASH_EXACT, 9, 0);
    EXPECT_EQ(tt_probe(0, 103, 0, 0, -1, 1, &s, &m), 0);
    for (int i = 0; i < 3; i++) EXPECT_NE(tt_probe(0, 100 + i, 0, 0, -1, 1, &s, &m), 0);
    // entries of an older search go first, even when deep
    trans_table.tt_age = 4;
    tt_store(0, 300, 1, 0, HASH_EXACT, 9, 0);  // replaces 200, the shallowest old entry
    EXPECT_EQ(tt_probe(0, 200, 0, 0, -1, 1, &s, &m), 0);
    tt_store(0, 400, 1, 0, HASH_EXACT, 9, 0);  // an old deep entry goes before the current shallow one
    EXPECT_EQ(tt_probe(0, 102, 0, 0, -1, 1, &s, &m), 0);
    EXPECT_NE(tt_probe(0, 300, 0, 0, -1, 1, &s, &m), 0);
    alloc_trans_table(256);
}

TEST(Quiescence, StandPatMatesAndBounds) {
    SearchWorker& w = at("4k3/4p3/8/8/8/8/4P3/4K3 w - - 0 1");  // no capture, no check
    auto qs = [&](int alpha, int beta) {
        SearchPly& e = *w.cur;
        e.alpha = alpha;
        e.beta = beta;
        e.depth = 0;
        e.qcheck_depth = 8;
        qsearch(w);
        return e.best_score;
    };
    clear_hash_tables();
    int v = qs(-INF_SCORE, INF_SCORE);
    w.cur->alpha = -INF_SCORE;
    w.cur->beta = INF_SCORE;
    int e0 = evaluate(w, 0);
    EXPECT_EQ(v, e0);
    EXPECT_EQ(w.stack[0].pv_length, 0);
    // checkmated inside quiescence
    SearchWorker& m = at("R3k3/8/4K3/8/8/8/8/8 b - - 0 1");
    (void)m;
    EXPECT_EQ(qs(-INF_SCORE, INF_SCORE), mated_score(0));
    // mate-distance bound
    at("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_EQ(qs(25000, 26000), 25000);
    // repetition two plies back (two null moves)
    at("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    w.make_null();
    w.make_null();
    EXPECT_EQ(qs(-INF_SCORE, INF_SCORE), 0);
    // fifty = 100 in check: still searched, and a checkmate counts
    at("R3k3/8/4K3/8/8/8/8/8 b - - 100 80");
    EXPECT_EQ(qs(-INF_SCORE, INF_SCORE), mated_score(0));
    at("4k3/8/8/8/8/8/8/R3K3 w - - 100 80");
    EXPECT_EQ(qs(-INF_SCORE, INF_SCORE), 0);
}

// A share's nodes move into its master when the share ends, while the share
// still counts as running: the total a node limit reads stays the nodes the
// threads searched, before, during and after that merge.
TEST(ParallelSearch, MergeOfAShareKeepsTheNodeTotal) {
    engine_setup();
    ASSERT_EQ(thread_pool.resize(2).count, 1);  // a parked helper, whose slot the share has
    SearchWorker& m = worker_pool[0];
    SearchWorker& w = worker_pool[1];
    const char* fen = "r2qkb1r/ppp2ppp/2np1n2/4p1B1/2BPP1b1/2N2N2/PPP2PPP/R2QK2R w KQkq - 0 7";
    ASSERT_TRUE(m.set_fen(fen));
    m.to_root();
    m.reset_counters();
    m.slot = 0;
    copy_position(w, m);
    w.to_root();
    w.reset_counters();
    w.slot = 1;
    thread_pool.clear_node_counts();
    clear_hash_tables();
    auto search_some = [](SearchWorker& x) {
        SearchPly& e = *x.cur;
        e.alpha = -INF_SCORE;
        e.beta = INF_SCORE;
        e.depth = 0;
        e.qcheck_depth = 8;
        qsearch(x);
    };
    search_some(m);
    search_some(w);
    search_some(w);
    const uint64_t searched = m.nodes + w.nodes;
    ASSERT_GT((uint64_t)w.nodes, 0u);
    ASSERT_GT((uint64_t)m.nodes, 0u);
    EXPECT_EQ(search_node_count(), searched);
    // the share as a split leaves it: attached, then merged
    w.in_use = 1;
    w.master = &m;
    m.workers[0] = &w;
    m.worker_count = 1;
    merge_worker(w);
    EXPECT_EQ((uint64_t)m.nodes, searched);
    EXPECT_EQ(search_node_count(), searched);
    w.in_use = 0;
    w.master = nullptr;
    EXPECT_EQ(search_node_count(), searched);
    m.reset_counters();
    thread_pool.clear_node_counts();
    thread_pool.resize(1);
}

TEST(DrawTest, RepetitionWindow) {
    SearchWorker& w = at("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play(w, {"g1f3", "g8f6", "f3g1"});
    EXPECT_FALSE(is_draw(w));
    play(w, {"f6g8"});
    EXPECT_TRUE(is_draw(w));  // the start position again, white to move
    play(w, {"e2e3", "e7e6", "g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_TRUE(is_draw(w));
    at("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play(w, {"g1f3", "g8f6", "f3g1", "f6g8", "e2e4", "e7e5"});
    EXPECT_FALSE(is_draw(w));  // the pawn moves close the window
}

TEST(GameEnd, RulesTable) {
    struct Case {
        const char* fen;
        int result;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 3},      // king and bishop: insufficient
        {"4k3/8/8/8/8/8/8/1NN1K3 w - - 0 1", 0},     // two knights: not
        {"4k3/8/8/8/8/8/2n5/2N1K3 w - - 0 1", 0},    // knight against knight: not
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0},      // a pawn
        {"R3k3/8/4K3/8/8/8/8/8 b - - 0 1", 1},       // black mated
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 120 90", 3},    // stalemate, not the fifty-move rule
        {"4k3/8/8/8/8/8/8/R3K3 w - - 100 90", 3},    // fifty moves
    };
    for (auto& c : cases) {
        SearchWorker& w = at(c.fen);
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_game_end(w, false), c.result) << c.fen;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.fen;
    }
    SearchWorker& w = at("7k/5Q2/6K1/8/8/8/8/8 b - - 120 90");
    testing::internal::CaptureStdout();
    check_game_end(w, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1/2-1/2 {Stalemate}\n");
    // knights out and back twice: a repetition at the eighth ply, not the fourth
    at("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    play(w, {"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(check_game_end(w, false), 0);
    play(w, {"g1f3", "g8f6", "f3g1"});
    EXPECT_EQ(check_game_end(w, false), 0);
    play(w, {"f6g8"});
    EXPECT_EQ(check_game_end(w, false), 3);
}

TEST(MoveOrder, SeeTable) {
    struct Case {
        const char* fen;
        const char* move;
        int see;
    } cases[] = {
        {"4k3/8/3p4/4p3/3Q4/8/8/4K3 w - - 0 1", "d4e5", -700},     // queen takes a defended pawn
        {"4k3/8/8/4n3/3Q4/8/8/4K3 w - - 0 1", "d4e5", 300},        // an undefended knight
        {"4k3/8/8/3r4/8/8/8/3RK3 w - - 0 1", "d1d5", 500},         // a lone capture
        {"4k3/8/1n6/3r4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 300},    // rook for rook and knight
        {"4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4d5", 900},        // pawn takes queen
    };
    for (auto& c : cases) {
        SearchWorker& w = at(c.fen);
        Move m = find_move(w, c.move);
        ASSERT_NE(m, 0u) << c.move;
        EXPECT_EQ(see(w, m), c.see) << c.fen << " " << c.move;
    }
}

TEST(MoveOrder, PickerStages) {
    SearchWorker& w = at("r3k3/8/8/3p4/4P3/8/8/R3K2R w KQq - 0 1");
    clear_history();
    Move capture = find_move(w, "e4d5");
    Move quiet = find_move(w, "a1a5");
    Move castle = find_move(w, "e1g1");
    SearchPly& e = *w.cur;
    e.gen_stage = STAGE_NONE;
    e.hash_move = capture;
    e.killer1 = quiet;
    e.killer2 = make_move_word(sq("h1"), sq("h8"), WROOK, BROOK);  // not playable here
    std::vector<Move> order;
    for (Move m; (m = pick_move(w, w.slot)) != 0;) order.push_back(m);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], capture);  // the hash move first, not again among the captures
    EXPECT_EQ(std::count(order.begin(), order.end(), capture), 1);
    EXPECT_EQ(order[1], find_move(w, "a1a8"));  // the other capture
    EXPECT_EQ(order[2], quiet);                 // then the killer, skipped later
    EXPECT_EQ(std::count(order.begin(), order.end(), quiet), 1);
    EXPECT_EQ(order[3], castle);  // castling before the history-ordered quiet moves
}

TEST(Notation, SanTable) {
    struct Case {
        const char* fen;
        const char* san;
        const char* want;  // coordinate form, "" when it must not resolve
    } cases[] = {
        {"4k3/8/8/8/8/8/8/RN2K1N1 w - - 0 1", "Nbd2", "b1d2"},
        {"4k3/8/8/8/8/8/8/R3K2R w - - 0 1", "R1e1", ""},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "Rb1", "a1b1"},
        {"R7/7k/8/8/8/8/4K3/R7 w - - 0 1", "R1a4", "a1a4"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8=Q+", "e7e8Q"},
        {"k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e8Q", ""},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "O-O-O#", "e8c8"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "0-0", "e1g1"},
        {"4k3/8/8/8/7Q/8/8/4K3 w - - 0 1", "Qh4xe1", ""},
        {"4k3/8/8/8/7Q/8/8/3K4 w - - 0 1", "Qh4e1", "h4e1"},
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "Kg1", ""},
        {"4k3/8/8/8/8/2p5/1P6/4K3 w - - 0 1", "bxc3", "b2c3"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "x", ""},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "", ""},
    };
    for (auto& c : cases) {
        SearchWorker& w = at(c.fen);
        char text[32];
        snprintf(text, sizeof(text), "%s", c.san);
        Move m = 0;
        bool ok = parse_san(w, text, &m);
        char buf[8] = "";
        if (ok) move_to_coordinate(m, buf);
        EXPECT_EQ(std::string(ok ? buf : ""), std::string(c.want)) << c.san;
    }
}

TEST(Notation, CoordinateAndLongAlgebraic) {
    SearchWorker& w = at("6k1/4P3/8/3pP3/8/8/8/1N2K2R w K d6 0 1");
    EXPECT_EQ(parse_coordinate_move("e2e4"), parse_coordinate_move("E2E4"));
    EXPECT_EQ(find_move(w, "e7e8n") != 0, true);
    EXPECT_EQ(find_move(w, "e7e8"), 0u);
    EXPECT_NE(find_move(w, "e1g1"), 0u);
    EXPECT_EQ(find_move(w, "e1c1"), 0u);
    char buf[16];
    move_to_coordinate(find_move(w, "e7e8q"), buf);
    EXPECT_STREQ(buf, "e7e8Q");
    move_to_long_algebraic(find_move(w, "b1c3"), buf);
    EXPECT_STREQ(buf, "Nb1-c3");
    move_to_long_algebraic(find_move(w, "e5d6"), buf);
    EXPECT_STREQ(buf, "e5xd6");
    move_to_long_algebraic(find_move(w, "e1g1"), buf);
    EXPECT_STREQ(buf, "Ke1-g1");
}

// Every band of the budget rule: a change of any of them fails a row.
TEST(TimeManager, BudgetsTable) {
    const int t = 60000 - 1500;  // the clock less the safety margin
    struct Case {
        const char* what;
        int time, inc, moves_to_go, fixed;
        bool depth_only, pondering, fresh, given;
        int overhead;
        BudgetKind kind;
        int normal, hard;
    } cases[] = {
        {"last move of a session", 60000, 0, 1, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, t, t},
        {"two moves left", 60000, 0, 2, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 27787, 3 * t / 4},
        {"three moves left", 60000, 0, 3, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 18525, 2 * t / 3},
        {"eight moves left", 60000, 0, 8, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 6946, t / 4},
        {"nine moves left", 60000, 0, 9, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 6175, t / 2},
        {"thirty moves left", 60000, 0, 30, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 1852, 29250},
        {"fresh position", 60000, 0, 30, NO_LIMIT, false, false, true, true, 0, BUDGET_CLOCK, 3704, 29250},
        {"short clock keeps 30%", 1000, 0, 30, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 21, 350},
        {"increment", 60000, 2000, 0, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 3671, 29250},
        {"sudden death", 60000, 0, 0, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 1462, 14625},
        {"ponder move search", 60000, 0, 30, NO_LIMIT, false, true, false, true, 0, BUDGET_CLOCK, 462, 7312},
        {"fixed time wins", 60000, 0, 30, 5000, true, false, true, true, 0, BUDGET_FIXED, 5000, 5000},
        {"depth only", 60000, 0, 30, NO_LIMIT, true, false, false, true, 0, BUDGET_NONE, NO_LIMIT, NO_LIMIT},
        {"empty clock", 0, 0, 39, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, 0, 0},
        {"overdrawn clock", -500, 0, 39, NO_LIMIT, false, false, false, true, 0, BUDGET_CLOCK, -7, -175},
        {"move overhead", 60000, 0, 30, NO_LIMIT, false, false, false, true, 10, BUDGET_CLOCK, 1842, 29240},
        {"overhead beyond the budget", 60000, 0, 0, 5, false, false, false, true, 10, BUDGET_FIXED, 0, 0},
        {"no control given", 60000, 0, 30, NO_LIMIT, false, false, false, false, 0, BUDGET_CLOCK, 1852, 20000},
        {"no control, long clock", 3000000, 0, 30, NO_LIMIT, false, false, true, false, 0, BUDGET_CLOCK, 20000,
         20000},
        {"no control, short clock", 1000, 0, 30, NO_LIMIT, false, false, false, false, 0, BUDGET_CLOCK, 21, 350},
    };
    for (const Case& c : cases) {
        Clock k;
        k.time_left = c.time;
        k.increment = c.inc;
        k.moves_to_go = c.moves_to_go;
        k.fixed_time = c.fixed;
        k.depth_only = c.depth_only;
        k.pondering = c.pondering;
        k.fresh_position = c.fresh;
        k.control_given = c.given;
        k.move_overhead = c.overhead;
        const Budgets b = time_budgets(k);
        EXPECT_EQ(b.kind, c.kind) << c.what;
        EXPECT_EQ(b.normal, c.normal) << c.what;
        EXPECT_EQ(b.hard, c.hard) << c.what;
    }
}

// The stop rule at a poll and after an iteration, with and without a fail low.
TEST(TimeManager, StopRule) {
    struct Case {
        StopPoint at;
        int elapsed, fail_low;
        bool up;
    } cases[] = {
        {AT_POLL, 999, 0, false},   {AT_POLL, 1000, 0, true},   {AT_POLL, 1000, 1, false},
        {AT_POLL, 4999, 2, false},  {AT_POLL, 5000, 2, true},   {AFTER_ITERATION, 749, 0, false},
        {AFTER_ITERATION, 750, 0, true}, {AFTER_ITERATION, 4000, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_is_up(c.at, c.elapsed, 1000, 5000, c.fail_low), c.up) << c.at << " " << c.elapsed;
}

TEST(TimeManager, EasyMoveAndPonderHit) {
    EXPECT_FALSE(easy_move_at_start(300, 125).active);  // a lead of 175 is not enough
    const EasyMove e = easy_move_at_start(300, 124);
    ASSERT_TRUE(e.active);
    EXPECT_EQ(applied_normal_budget(2000, e), 500);
    EXPECT_EQ(applied_normal_budget(2000, EasyMove()), 2000);
    EXPECT_TRUE(easy_move_holds(e, true, 241));
    EXPECT_FALSE(easy_move_holds(e, true, 240));  // dropped by 60
    EXPECT_FALSE(easy_move_holds(e, false, 300));  // another best move
    Budgets b;
    b.kind = BUDGET_CLOCK;
    b.normal = 1000;
    b.hard = 5000;
    EXPECT_EQ(ponder_hit_budgets(b, 3001).normal, 2500);
    EXPECT_EQ(ponder_hit_budgets(b, 3001).hard, 5000);
    b.normal = NO_LIMIT;
    EXPECT_EQ(ponder_hit_budgets(b, 3000).normal, NO_LIMIT);
}

// The xboard clock: the moves left of a session from the ply, and the line shown.
TEST(TimeControl, GameClockAndItsLine) {
    struct Case {
        int mps, hply, moves_to_go;
    } cases[] = {{40, 0, 40}, {40, 78, 1}, {40, 80, 40}, {-30, 10, 25}, {0, 33, 0}};
    for (const Case& c : cases) {
        TimeControl tc;
        tc.mps = c.mps;
        EXPECT_EQ(game_clock(tc, c.hply, false, false, false).moves_to_go, c.moves_to_go) << c.mps << " " << c.hply;
    }
    TimeControl tc;
    const Clock k = game_clock(tc, 0, false, false, false);
    EXPECT_FALSE(k.control_given);
    struct Line {
        Clock clock;
        const char* text;
    } lines[] = {
        {k, "[st = 1852ms, mt = 20000ms , hply = 0 , moves_left 30]\n"},
        {game_clock(tc, 0, false, true, false), "[sd = 9 , hply = 0]\n"},
    };
    for (const Line& l : lines) {
        testing::internal::CaptureStdout();
        note_move_clock(time_budgets(l.clock), 0, 9);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), l.text);
    }
    tc.st = 500;
    const Budgets fixed = time_budgets(game_clock(tc, 4, false, true, false));
    testing::internal::CaptureStdout();
    note_move_clock(fixed, 4, 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[st = 500ms, mt = 500ms , hply = 4]\n");
    EXPECT_EQ(fixed.normal, 500);
    EXPECT_EQ(fixed.hard, 500);
}

// The bitbase contract against a stand-in library loaded with the real dynamic loader.
TEST(Bitbase, LoaderPathsArgumentsAndPlyRule) {
    engine_setup();
    std::string dir = FAKE_EGBB_DIR;
    auto load = [](const std::string& path, int cache_mb) {
        BitbaseSettings s;
        snprintf(s.egbb_path, sizeof(s.egbb_path), "%s", path.c_str());
        s.egbb_cache_size = cache_mb;
        s.egbb_load_type = 1;
        char why[400];
        return load_bitbases(s, why, sizeof(why));
    };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load(dir + "/nowhere", 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller reports it
    EXPECT_TRUE(load(dir, 4));        // a slash is appended
    EXPECT_TRUE(load(dir + "/", 4));  // used as it is
    // a path with a backslash gets a backslash (a literal file name here)
    std::string odd = dir + "/x\\y";
    std::string copy = "cp '" + dir + "/endprobe64.so' '" + odd + "\\endprobe64.so'";
    ASSERT_EQ(system(copy.c_str()), 0);
    EXPECT_TRUE(load(odd, 4));
    // the copy under that name is another library instance: go back to the first
    EXPECT_TRUE(load(dir, 4));
    void* lib = dlopen((dir + "/endprobe64.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto set_answer = (void (*)(int))dlsym(lib, "fake_set_answer");
    auto probes = (int (*)())dlsym(lib, "fake_probes");
    auto last = (const int* (*)())dlsym(lib, "fake_last_args");
    auto loaded_path = (const char* (*)())dlsym(lib, "fake_loaded_path");
    auto loaded_cache = (int (*)())dlsym(lib, "fake_loaded_cache");
    EXPECT_EQ(std::string(loaded_path()), dir);  // the path as given, without separator or file name
    EXPECT_EQ(loaded_cache(), 4 << 20);
    egbb_loaded = 1;

    // argument order and piece order
    SearchWorker& w = at("7k/8/8/8/8/8/2K5/R7 w - - 0 1");
    int score;
    set_answer(1234);
    ASSERT_TRUE(probe_bitbase(w, &score));
    EXPECT_EQ(score, 1234);
    std::vector<int> want = {0, 10, 63, WROOK, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<int>(last(), last() + 9), want);
    at("8/8/2b5/8/8/1N6/P1K5/7k b - - 0 1");
    ASSERT_TRUE(probe_bitbase(w, &score));
    want = {1, 10, 7, WPAWN, 8, WKNIGHT, 17, BBISHOP, 42};
    EXPECT_EQ(std::vector<int>(last(), last() + 9), want);
    set_answer(NO_BITBASE);
    EXPECT_FALSE(probe_bitbase(w, &score));

    // the probe rule by ply and load type, and the ply conversion
    set_answer(5000);
    SearchWorker& p = at("8/8/2b5/8/8/1N6/P1K5/7k b - - 0 1");  // five men
    root_state_rw().egbb_ply_limit = 3;
    auto probe_at = [&](int ply, Move last_move) {
        p.ply = ply;
        p.cur = p.stack + ply;
        p.stack[ply - 1].current_move = last_move;
        int before = probes();
        bool ok = probe_bitbases_in_search(p);
        return std::make_pair(ok && probes() > before, ok ? p.cur->best_score : 0);
    };
    Move quiet_knight = make_move_word(sq("b1"), sq("b3"), WKNIGHT, 0);
    Move pawn_move = make_move_word(sq("a2"), sq("a3"), WPAWN, 0);
    EXPECT_FALSE(probe_at(1, quiet_knight).first);                      // below the limit: quiet move
    EXPECT_EQ(probe_at(1, pawn_move), std::make_pair(true, 5000 - 80));  // below the limit: pawn move
    EXPECT_EQ(probe_at(3, quiet_knight), std::make_pair(true, 5000 - 160));
    EXPECT_FALSE(probe_at(4, quiet_knight).first);                      // five men beyond the limit
    bitbase_settings.egbb_load_type = 3;
    EXPECT_TRUE(probe_at(4, quiet_knight).first);
    bitbase_settings.egbb_load_type = 1;
    SearchWorker& q = at("8/8/8/8/8/1N6/P1K5/7k b - - 0 1");  // four men
    (void)q;
    set_answer(-5000);
    EXPECT_EQ(probe_at(4, quiet_knight), std::make_pair(true, -5000 + 200));
    set_answer(0);
    EXPECT_EQ(probe_at(4, quiet_knight), std::make_pair(true, 0));

    // The root leaves out moves far below its own bitbase value, but never all
    // of them: with one answer for every position each move is 2000 below a
    // root of 1000 (as a lost 5-men root whose every move converts into a 4-men
    // loss can be), and the search still plays a legal move.
    set_answer(1000);
    SearchWorker& root = worker_pool[0];
    root.copy_from(at("8/8/2b5/8/8/1N6/P1K5/7k b - - 0 1"));
    root.to_root();
    SearchLimits day;
    day.depth = 1;
    day.budgets.kind = BUDGET_CLOCK;
    day.budgets.normal = day.budgets.hard = 24 * 3600 * 1000;
    testing::internal::CaptureStdout();
    Move best = find_best_move(root, day);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(best, 0u);
    MoveList legal;
    legal.count = 0;
    gen_legal_moves(at("8/8/2b5/8/8/1N6/P1K5/7k b - - 0 1"), legal);
    EXPECT_NE(std::find(legal.moves, legal.moves + legal.count, best), legal.moves + legal.count);
    set_answer(0);
    egbb_loaded = 0;
    EXPECT_FALSE(probe_at(3, quiet_knight).first);
}
