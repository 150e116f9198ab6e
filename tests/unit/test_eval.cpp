// Evaluation: material and scaling rules, trapped pieces, blend, lazy exits,
// hash tables, pawn structure, passed pawns, shelter, piece terms, and the
// colour-symmetry and cache-agreement properties over many positions.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "engine_setup.h"
#include "eval/evaluate.h"
#include "eval/pawns.h"
#include "eval/pieces.h"
#include "search/threads.h"
#include "search/trans_table.h"

namespace {

SearchWorker& eval_worker() {
    engine_setup();
    return worker_pool[0];
}

void zero_eval_table() {
    if (eval_tables.eval_table[0]) memset(eval_tables.eval_table[0], 0, ((size_t)eval_tables.eval_mask + 1) * sizeof(EvalEntry));
}

struct Pair {
    int mid, end;
};

// ---------------------------------------------------------------- material

struct ScaleCase {
    const char* fen;
    int scale_white, scale_black;
};

TEST(EvalMaterial, DrawScales) {
    const ScaleCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 8, 8},
        // rook pawn, defending king in the corner
        {"k7/8/8/8/8/8/P7/K7 w - - 0 1", 0, 0},
        {"k7/8/8/8/8/8/P7/K1B5 w - - 0 1", 0, 0},  // dark bishop never reaches a8
        {"k7/8/8/8/8/8/P7/K2B4 w - - 0 1", 8, 0},  // light bishop does
        {"8/8/8/1k6/8/8/P7/K7 w - - 0 1", 0, 0},   // king on the b-file above the pawn
        {"8/k7/8/8/8/8/P7/K7 w - - 0 1", 0, 0},    // one step from the corner
        {"8/8/2k5/8/8/8/P7/K7 w - - 0 1", 2, 0},   // two steps: only the one-pawn rule
        {"8/8/8/8/8/8/Pk6/7K w - - 0 1", 2, 0},    // b-file but not above the pawn
        {"8/8/8/8/8/8/P5k1/K7 w - - 0 1", 2, 0},   // king too far: only the one-pawn rule
        {"k7/1p6/8/8/8/8/P7/K7 w - - 0 1", 2, 2},  // enemy b-pawn ahead keeps it alive
        {"k7/8/8/Pp6/8/8/8/K7 w - - 0 1", 2, 2},   // beside it counts too
        {"7k/8/8/8/8/8/7P/K4B2 w - - 0 1", 0, 0},  // h-pawn, light bishop misses h8
        {"7k/8/8/8/8/8/7P/K3B3 w - - 0 1", 8, 0},  // dark bishop covers h8
        {"k7/p7/8/8/8/8/8/K7 b - - 0 1", 0, 0},
        {"k1b5/p7/8/8/8/8/8/K7 b - - 0 1", 0, 0},  // black a-pawn, light bishop misses a1
        {"k2b4/p7/8/8/8/8/8/K7 b - - 0 1", 0, 8},  // dark bishop covers a1
        // no pawns
        {"7k/8/8/8/8/8/8/KNN5 w - - 0 1", 0, 0},
        {"4k3/8/8/8/8/8/8/R3K2b w - - 0 1", 1, 0},
        {"4k3/8/8/8/8/8/8/2B1KB1n w - - 0 1", 4, 0},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 8, 0},
        {"3bk2r/8/8/8/8/8/P7/R3K3 w - - 0 1", 1, 1},  // one pawn three points down; small lead
        {"4k2r/8/8/8/8/8/8/3QK3 w - - 0 1", 8, 8},
        // opposite-coloured bishops
        {"4k3/pp6/2b5/8/8/8/PP6/2B1K3 w - - 0 1", 4, 4},
        {"4k3/p7/2b5/8/8/8/P7/2B1K3 w - - 0 1", 0, 0},
        {"4k3/p7/3b4/8/8/8/P7/2B1K3 w - - 0 1", 1, 1},  // same colour: one-pawn rule only
        {"4k3/p7/2b5/8/8/8/PPP5/2B1K3 w - - 0 1", 4, 1},   // two pawns more still drawish
        {"4k3/p7/2b5/8/8/P7/PPP5/2B1K3 w - - 0 1", 8, 1},  // three more is not
        {"r3k3/pp6/2b5/8/8/8/PP6/R1B1K3 w - - 0 1", 6, 6},
    };
    SearchWorker& w = eval_worker();
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        ScorePair white, black;
        int sw = 8, sb = 8;
        material_eval(w, white, black, sw, sb);
        EXPECT_EQ(sw, c.scale_white);
        EXPECT_EQ(sb, c.scale_black);
    }
}

struct MaterialCase {
    const char* fen;
    Pair white, black;  // added to the piece-square sums
};

TEST(EvalMaterial, BonusesOverPieceSquareSums) {
    const MaterialCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {50, 75}, {50, 75}},  // both pairs
        // three points down, and Black keeps the bishop pair against one bishop
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK1NR w KQkq - 0 1", {0, 0}, {150 + 50, 75 + 75}},
        {"rnbqk1nr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {150 + 50, 75 + 75}, {0, 0}},
        {"4k2r/8/8/8/8/8/8/1NB1K3 w - - 0 1", {75, 75}, {0, 0}},   // two minors for a rook
        {"1nb1k3/8/8/8/8/8/8/4K2R w - - 0 1", {0, 0}, {75, 75}},
        {"4k3/8/8/8/8/8/8/R3K2b w - - 0 1", {75, 75}, {0, 0}},     // two points up
        {"4k3/pp6/8/8/8/8/PPP5/4K3 w - - 0 1", {0, 100}, {0, 0}},  // pure pawn ending
        {"1n2k1n1/8/8/8/8/8/8/2B1KB2 w - - 0 1", {70, 105}, {0, 0}},
        // pair against nothing, five up, and the bare king: 500 - 10 * 7
        {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", {300 + 80, 300 + 120 + 430}, {0, 0}},
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", {300, 300 + 430}, {0, 0}},
        {"8/8/8/8/8/4k3/8/R3K3 w - - 0 1", {300, 300 + 480}, {0, 0}},
    };
    SearchWorker& w = eval_worker();
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        ScorePair white, black;
        int sw = 8, sb = 8;
        material_eval(w, white, black, sw, sb);
        EXPECT_EQ(white.mid - w.psq_sum[0].mid, c.white.mid);
        EXPECT_EQ(white.end - w.psq_sum[0].end, c.white.end);
        EXPECT_EQ(black.mid - w.psq_sum[1].mid, c.black.mid);
        EXPECT_EQ(black.end - w.psq_sum[1].end, c.black.end);
    }
}

struct ScoreCase {
    const char* fen;
    int expected;
};

// A side that cannot win scores at most 0.
TEST(EvalMaterial, DrawnEndingsScoreZero) {
    const ScoreCase cases[] = {
        {"k7/8/8/8/8/8/P7/K7 w - - 0 1", 0},
        {"k7/8/8/8/8/8/P7/K1B5 w - - 0 1", 0},
        {"7k/8/8/8/8/8/8/KNN5 w - - 0 1", 0},
        {"7k/8/8/8/8/8/8/KNN5 b - - 0 1", 0},
        {"4k3/p7/2b5/8/8/8/P7/2B1K3 w - - 0 1", 0},
    };
    SearchWorker& w = eval_worker();
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        EXPECT_EQ(evaluate(w, 0), c.expected);
    }
    // The light-squared bishop keeps the win.
    ASSERT_TRUE(w.set_fen("k7/8/8/8/8/8/P7/K2B4 w - - 0 1"));
    EXPECT_GT(evaluate(w, 0), 0);
}

// ---------------------------------------------------------------- trapped pieces

struct TrapCase {
    const char* fen;
    int side;
    Pair penalty;
};

TEST(EvalTrapped, Patterns) {
    const TrapCase cases[] = {
        {"4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", 0, {80, 80}},
        {"4k3/B1p5/1p6/8/8/8/8/4K3 w - - 0 1", 0, {120, 120}},
        {"1B2k3/2p5/1p6/8/8/8/8/4K3 w - - 0 1", 0, {120, 120}},
        {"1B2k3/8/1p6/8/8/8/8/4K3 w - - 0 1", 0, {0, 0}},  // b8 needs the c7 pawn
        {"4k3/B7/1P6/8/8/8/8/4K3 w - - 0 1", 0, {0, 0}},   // own pawn does not trap
        {"4k3/7B/6p1/8/8/8/8/4K3 w - - 0 1", 0, {80, 80}},
        {"4k3/8/B7/1p6/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"4k3/8/7B/6p1/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"4k3/Np6/2p5/8/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"4k3/Np6/8/8/8/8/8/4K3 w - - 0 1", 0, {0, 0}},
        {"4k3/6pN/7p/8/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"N3k3/2p5/8/8/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"4k2N/6p1/8/8/8/8/8/4K3 w - - 0 1", 0, {50, 50}},
        {"4k2N/5p2/8/8/8/8/8/4K3 w - - 0 1", 0, {0, 0}},  // h8 needs h7 or g7
        {"4k3/8/8/8/8/8/8/6KR w - - 0 1", 0, {90, 0}},
        {"4k3/8/8/8/8/8/7R/5K1R w - - 0 1", 0, {90, 0}},  // two rooks still cost once
        {"4k3/8/8/8/8/8/8/RK6 w - - 0 1", 0, {90, 0}},
        {"4k3/8/8/8/8/8/8/5KR1 w - - 0 1", 0, {90, 0}},
        {"4k3/8/8/8/8/8/8/4K2R w - - 0 1", 0, {0, 0}},
        {"4k3/8/8/8/8/1P6/b7/4K3 b - - 0 1", 1, {80, 80}},
        {"6kr/8/8/8/8/8/8/4K3 b - - 0 1", 1, {90, 0}},
        {"4k3/B7/1p6/8/8/8/8/4K3 w - - 0 1", 1, {0, 0}},
    };
    SearchWorker& w = eval_worker();
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        ScorePair p = trapped_pieces(w, c.side);
        EXPECT_EQ(p.mid, c.penalty.mid);
        EXPECT_EQ(p.end, c.penalty.end);
    }
}

// ---------------------------------------------------------------- blend

struct BlendCase {
    int us;
    Pair white, black;
    int phase, scale_white, scale_black;
    int expected;
};

TEST(EvalBlend, PhaseScaleAndTruncation) {
    const BlendCase cases[] = {
        {0, {500, 100}, {200, 300}, 62, 8, 8, 300},  // phase 62: middle game only
        {1, {500, 100}, {200, 300}, 62, 8, 8, -300},
        {0, {500, 100}, {200, 300}, 0, 8, 8, -200},  // phase 0: end game only
        {1, {500, 100}, {200, 300}, 0, 8, 8, 200},
        {0, {500, 100}, {200, 300}, 31, 8, 8, 50},
        {0, {500, 100}, {200, 300}, 62, 4, 0, 150},   // ahead: own scale
        {0, {500, 100}, {200, 300}, 0, 4, 0, 0},      // behind: the opponent's scale
        {1, {500, 100}, {200, 300}, 62, 4, 0, -150},
        {1, {200, 300}, {500, 100}, 62, 0, 4, 150},
        {0, {1, 0}, {0, 0}, 31, 8, 8, 0},
        {0, {0, 0}, {100, 0}, 1, 8, 8, -1},  // -100/62 truncates toward zero
        {0, {13, 13}, {0, 0}, 62, 3, 8, 4},
        {0, {0, 0}, {13, 13}, 62, 8, 3, -4},   // -39/8 truncates toward zero
        {0, {100, 0}, {0, 0}, 70, 8, 8, 112},  // promotions extrapolate past 62
    };
    for (const BlendCase& c : cases) {
        ScorePair w = {(int16_t)c.white.mid, (int16_t)c.white.end}, b = {(int16_t)c.black.mid, (int16_t)c.black.end};
        EXPECT_EQ(eval_blend(c.us, w, b, c.phase, c.scale_white, c.scale_black), c.expected)
            << "us " << c.us << " phase " << c.phase;
    }
}

// ---------------------------------------------------------------- driver

TEST(EvalDriver, StartPositionIsZeroForBothSides) {
    SearchWorker& w = eval_worker();
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
        SCOPED_TRACE(fen);
        ASSERT_TRUE(w.set_fen(fen));
        clear_hash_tables();
        EXPECT_EQ(evaluate(w, 0), 0);
        EXPECT_EQ(evaluate(w, 0), 0);  // warm
    }
}

TEST(EvalDriver, CountersAndFieldsOfAFullEvaluation) {
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    clear_hash_tables();
    w.reset_counters();
    w.cur->eval_flags = 0xFF;
    int s = evaluate(w, 0);
    EXPECT_EQ(s, w.cur->eval_score);
    EXPECT_EQ(w.eval.eval_count, 1u);
    EXPECT_EQ(w.eval.lazy_count, 0u);
    EXPECT_EQ(w.cur->eval_flags & EVAL_NO_BASE, 0);  // cleared on entry
}

TEST(EvalTable, HitForBlackToMoveNegates) {
    SearchWorker& w = eval_worker();
    const char* fens[] = {"4k3/pp6/8/8/8/8/PPP5/4K3 w - - 0 1", "4k3/pp6/8/8/8/8/PPP5/4K3 b - - 0 1"};
    for (int side = 0; side < 2; side++) {
        ASSERT_TRUE(w.set_fen(fens[side]));
        clear_hash_tables();
        eval_table_store(w.slot, w.hkey, 123, 45, 6);
        w.reset_counters();
        int s = evaluate(w, 0);
        int sign = side == 0 ? 1 : -1;
        EXPECT_EQ(s, sign * 123);
        EXPECT_EQ(w.cur->eval_score, sign * 123);
        EXPECT_EQ(w.cur->lazy_score, sign * 45);
        EXPECT_EQ(w.cur->eval_flags, 6);
        EXPECT_EQ(w.eval.eval_count, 1u);
    }
}

TEST(EvalTable, StoresWhiteViewAndServesTheOtherSide) {
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1"));
    clear_hash_tables();
    int s = evaluate(w, 0);
    int ws, wl, fl;
    ASSERT_TRUE(eval_table_probe(w.slot, w.hkey, &ws, &wl, &fl));
    EXPECT_EQ(ws, -s);
    EXPECT_EQ(wl, -w.cur->lazy_score);
    EXPECT_EQ(fl, w.cur->eval_flags);
}

TEST(EvalTable, ProbeNeedsTheFullKeyAndStoreOverwrites) {
    SearchWorker& w = eval_worker();
    clear_hash_tables();
    const uint64_t k = 0x1234567800000042ULL, same_slot = k ^ (1ULL << 40);
    int a, b, c;
    eval_table_store(w.slot, k, -7, 9, 2);
    ASSERT_TRUE(eval_table_probe(w.slot, k, &a, &b, &c));
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(c, 2);
    EXPECT_FALSE(eval_table_probe(w.slot, same_slot, &a, &b, &c));
    eval_table_store(w.slot, same_slot, 1, 1, 0);
    EXPECT_FALSE(eval_table_probe(w.slot, k, &a, &b, &c));
    EXPECT_TRUE(eval_table_probe(w.slot, same_slot, &a, &b, &c));
}

TEST(EvalTable, MissingTablesAlwaysMiss) {
    engine_setup();
    const int slot = MAX_THREADS - 1;
    if (eval_tables.eval_table[slot] || eval_tables.pawn_table[slot]) GTEST_SKIP() << "slot in use";
    SearchWorker& w = test_worker();
    SearchWorker& ref = eval_worker();
    const char* fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    ASSERT_TRUE(w.set_fen(fen));
    ASSERT_TRUE(ref.set_fen(fen));
    clear_hash_tables();
    int expected = evaluate(ref, 0);
    w.slot = slot;
    int a, b, c;
    eval_table_store(w.slot, w.hkey, 1, 2, 3);
    EXPECT_FALSE(eval_table_probe(w.slot, w.hkey, &a, &b, &c));
    EXPECT_EQ(evaluate(w, 0), expected);
    EXPECT_EQ(evaluate(w, 0), expected);
    w.slot = 0;
}

TEST(EvalLazy, ModeTwoNeverProbesTheTable) {
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    clear_hash_tables();
    const int sentinel = 4321;
    eval_table_store(w.slot, w.hkey, sentinel, sentinel, 0);
    w.reset_counters();
    int s = evaluate(w, 2);
    EXPECT_NE(s, sentinel);
    EXPECT_EQ(s, w.cur->lazy_score);  // the material-level blend
    EXPECT_EQ(w.eval.eval_count, 0u);
    EXPECT_EQ(w.eval.lazy_count, 1u);
    EXPECT_TRUE(w.cur->eval_flags & EVAL_NO_BASE);
    EXPECT_EQ(evaluate(w, 0), sentinel);  // mode 0 does probe
}

// Two quiet moves (1. e4 Nf6), so that the previous entry and two history
// entries exist; the caller fills the previous entry.
void two_plies(SearchWorker& w) {
    ASSERT_TRUE(w.set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    w.make_search(make_move_word(0x14, 0x34, WPAWN, 0));
    w.make_search(make_move_word(0x76, 0x55, BKNIGHT, 0));
    ASSERT_EQ(w.ply, 2);
    ASSERT_EQ(w.hply, 2);
}

void set_base(SearchWorker& w, int eval_score, int lazy_score, uint16_t flags) {
    SearchPly& prev = w.cur[-1];
    prev.eval_score = eval_score;
    prev.lazy_score = lazy_score;
    prev.eval_flags = flags;
}

TEST(EvalLazy, IncrementalEstimateNeedsABaseAndNoChecks) {
    SearchWorker& w = eval_worker();
    two_plies(w);
    set_base(w, 0, 0, EVAL_NO_BASE);
    const int plain = evaluate(w, 2);
    struct Case {
        const char* what;
        uint16_t prev_flags;
        int check_at;  // history index given a check, -1 none
        bool incremental;
    };
    const Case cases[] = {
        {"base usable", 0, -1, true},
        {"previous entry has no full evaluation", EVAL_NO_BASE, -1, false},
        {"last move gave check", 0, 1, false},
        {"move before gave check", 0, 0, false},
        {"danger bits do not matter", EVAL_WHITE_KING_DANGER | EVAL_BLACK_KING_DANGER, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_base(w, 50, 20, c.prev_flags);
        if (c.check_at >= 0) w.history[c.check_at].checks = 1;
        EXPECT_EQ(evaluate(w, 2), c.incremental ? plain + 20 - 50 : plain);
        EXPECT_EQ(w.cur->lazy_score, plain);
        if (c.check_at >= 0) w.history[c.check_at].checks = 0;
    }
}

TEST(EvalLazy, NoEstimateWithoutHistoryOrPreviousEntry) {
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    w.make_search(make_move_word(0x14, 0x34, WPAWN, 0));
    set_base(w, 50, 20, 0);  // one history entry only
    EXPECT_EQ(evaluate(w, 2), w.cur->lazy_score);
    w.unmake_search();
    EXPECT_EQ(evaluate(w, 2), w.cur->lazy_score);  // the root has no previous entry
}

// Windows around the estimates pin both margins (300 first, 90 second).
TEST(EvalLazy, BoundedModeMargins) {
    SearchWorker& w = eval_worker();
    two_plies(w);
    const int offset = 20 - 50;  // previous lazy minus previous score
    set_base(w, 0, 0, EVAL_NO_BASE);
    const int first = evaluate(w, 2);  // plain estimate after material
    clear_hash_tables();
    const int full = evaluate(w, 0);
    const int second = w.cur->lazy_score;  // estimate at the second test
    ASSERT_LE(std::abs(first - second), 150) << "windows below assume close estimates";
    ASSERT_NE(full, first);
    const int high = first > second ? first : second;

    enum Window { WIDE, BETA, ALPHA };  // null window at beta = bound, or alpha = bound
    struct Case {
        const char* what;
        bool base;
        Window window;
        int bound;
        int expected;
        bool stopped;
    };
    const Case cases[] = {
        {"wide window", true, WIDE, 0, full, false},
        {"incremental above beta at the first test", true, BETA, first + offset - 301, first + offset, true},
        {"incremental below alpha at the first test", true, ALPHA, first + offset + 301, first + offset, true},
        {"plain above beta", false, BETA, first - 301, first, true},
        {"plain inside the margin at both tests", false, BETA, high - 300, full, false},
        {"incremental above beta at the second test", true, BETA, second + offset - 91, second + offset, true},
        {"incremental inside the second margin", true, BETA, second + offset - 90, full, false},
        {"incremental below alpha at the second test", true, ALPHA, second + offset + 91, second + offset, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_base(w, 50, 20, c.base ? 0 : EVAL_NO_BASE);
        w.cur->alpha = c.window == WIDE ? -INF_SCORE : c.window == BETA ? c.bound - 1 : c.bound;
        w.cur->beta = c.window == WIDE ? INF_SCORE : c.window == BETA ? c.bound : c.bound + 1;
        clear_hash_tables();
        w.reset_counters();
        EXPECT_EQ(evaluate(w, 1), c.expected);
        EXPECT_EQ(w.eval.lazy_count, c.stopped ? 1u : 0u);
        EXPECT_EQ(w.eval.eval_count, c.stopped ? 0u : 1u);
        EXPECT_EQ((w.cur->eval_flags & EVAL_NO_BASE) != 0, c.stopped);
    }
}

// After a queen capture the second test keeps the wide margin.
TEST(EvalLazy, QueenCaptureWidensTheSecondMargin) {
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("4k3/8/8/3q4/8/8/3Q4/4K3 b - - 0 1"));
    w.make_search(make_move_word(0x74, 0x75, BKING, 0));
    w.make_search(make_move_word(0x13, 0x43, WQUEEN, BQUEEN));
    ASSERT_EQ(w.history[w.hply - 1].checks, 0);
    const int offset = 20 - 50;
    clear_hash_tables();
    const int full = evaluate(w, 0);
    const int second = w.cur->lazy_score;
    set_base(w, 50, 20, 0);
    w.cur->beta = second + offset - 91;
    w.cur->alpha = w.cur->beta - 1;
    clear_hash_tables();
    EXPECT_EQ(evaluate(w, 1), full);
    w.cur->beta = second + offset - 301;
    w.cur->alpha = w.cur->beta - 1;
    EXPECT_EQ(evaluate(w, 1), second + offset);
}

// ---------------------------------------------------------------- pawns

struct PawnCase {
    const char* fen;
    Pair score;
    int passed_white, passed_black;
};

TEST(EvalPawns, StructureTerms) {
    const PawnCase cases[] = {
        // doubled twice; e3 isolated on an open file, e2 isolated behind it
        {"4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", {-8 - 8 - 15 - 10, -10 - 10 - 20 - 10}, 0x10, 0},
        {"4k3/8/8/8/3PP3/8/8/4K3 w - - 0 1", {2 + 2, 4 + 4}, 0x18, 0},  // duo
        {"4k3/8/8/8/3P4/4P3/8/4K3 w - - 0 1", {-12, -8}, 0x18, 0},      // e3 backward, open
        {"4k3/8/4p3/8/3P4/4P3/8/4K3 w - - 0 1", {-6 + 10, -6 + 10}, 0, 0},  // and with e6 ahead
        // d2 can come up beside e4: e4 not backward; d2 is
        {"4k3/8/8/8/4P3/8/3P4/4K3 w - - 0 1", {-12, -8}, 0x18, 0},
        {"4k3/8/8/8/4P3/8/5P2/4K3 w - - 0 1", {-12, -8}, 0x30, 0},  // the same from the right
        // e3 attacked by d4 but free to advance: not backward, a candidate (18/3, 18/2);
        // f5 passed and supported from e3; black d4 isolated candidate (60/3, 60/2)
        {"4k3/8/8/5P2/3p4/4P3/8/4K3 w - - 0 1", {6 + 15 - 20, 9 + 20 - 30}, 0x20, 0},
        // with c4 the step-up is attacked: both backward; black c4 isolated
        {"4k3/8/8/8/2p1P3/8/3P4/4K3 w - - 0 1", {-24 + 15, -16 + 20}, 0x10, 0},
        // blocked on its file: neither passed nor candidate
        {"4k3/8/4p3/8/4P3/8/8/4K3 w - - 0 1", {0, 0}, 0, 0},
        // passed on the a-file with black pawns elsewhere
        {"4k3/P5pp/8/8/8/8/8/4K3 w - - 0 1", {-15 - 2 - 2, -20 - 4 - 4}, 0x01, 0xC0},
        // d4 candidate (30/3, 30/2) beside e4; black e6 isolated
        {"4k3/8/4p3/8/3PP3/8/8/4K3 w - - 0 1", {2 + 10 + 2 + 10, 4 + 15 + 4 + 10}, 0, 0},
        // both sides candidates on the edge files (60/3, 60/2 and 18/3, 18/2)
        {"4k3/8/1p6/P7/8/8/8/4K3 w - - 0 1", {-15 + 20 + 15 - 6, -20 + 30 + 20 - 9}, 0, 0},
    };
    SearchWorker& w = eval_worker();
    for (const PawnCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        uint8_t fw[8], fb[8];
        pawns_by_file(w.pawns_bb[0], fw);
        pawns_by_file(w.pawns_bb[1], fb);
        ScorePair s = unpack_pair(eval_pawns(eval_context(w), false, false, fw, fb));
        EXPECT_EQ(s.mid, c.score.mid);
        EXPECT_EQ(s.end, c.score.end);
        EXPECT_EQ(w.eval.pawn_info.passed_white, c.passed_white);
        EXPECT_EQ(w.eval.pawn_info.passed_black, c.passed_black);
        // the cached copy answers the same
        PawnInfo cached = w.eval.pawn_info;
        ScorePair again = unpack_pair(eval_pawns(eval_context(w), false, false, fw, fb));
        EXPECT_EQ(again.mid, s.mid);
        EXPECT_EQ(again.end, s.end);
        EXPECT_EQ(memcmp(&cached, &w.eval.pawn_info, sizeof(PawnInfo)), 0);
    }
}

TEST(EvalPawns, FilesAndPacking) {
    engine_setup();
    uint8_t f[8];
    pawns_by_file(square_mask[0x14] | square_mask[0x24] | square_mask[0x60] | square_mask[0x17], f);
    const uint8_t expected[8] = {0x40, 0, 0, 0, 0x06, 0, 0, 0x02};
    for (int i = 0; i < 8; i++) EXPECT_EQ(f[i], expected[i]) << "file " << i;
    for (Pair p : {Pair{-1, 0}, Pair{0, -1}, Pair{-41, -50}, Pair{32767, -32768}}) {
        ScorePair s = unpack_pair(pack_pair(ScorePair{(int16_t)p.mid, (int16_t)p.end}));
        EXPECT_EQ(s.mid, p.mid);
        EXPECT_EQ(s.end, p.end);
    }
}

TEST(EvalPawns, TableUsesAWholeNonPowerOfTwoTable) {
    SearchWorker& w = eval_worker();
    const uint32_t old = eval_tables.pawn_mask + 1;
    ASSERT_TRUE(alloc_pawn_table(0, 1000));
    const uint64_t last = 0x12345678FFFFFFFFULL, first = 0xABCDEF0000000000ULL;
    ASSERT_EQ(pawn_index(last, eval_tables.pawn_mask + 1), 999u);
    ASSERT_EQ(pawn_index(first, eval_tables.pawn_mask + 1), 0u);
    PawnInfo a = {}, b = {};
    a.passed_white = 3;
    b.shelter_black = -90;
    pawn_table_store(w.slot, last, a, 0x00050006);
    pawn_table_store(w.slot, first, b, 0xFFFFFFFF);
    PawnInfo got;
    uint32_t score;
    ASSERT_TRUE(pawn_table_probe(w.slot, last, &got, &score));
    EXPECT_EQ(got.passed_white, 3);
    EXPECT_EQ(score, 0x00050006u);
    ASSERT_TRUE(pawn_table_probe(w.slot, first, &got, &score));
    EXPECT_EQ(got.shelter_black, -90);
    EXPECT_EQ(score, 0xFFFFFFFFu);
    EXPECT_FALSE(pawn_table_probe(w.slot, last ^ (1ULL << 50), &got, &score));
    pawn_table_store(w.slot, last ^ (1ULL << 50), b, 1);
    EXPECT_FALSE(pawn_table_probe(w.slot, last, &got, &score));
    ASSERT_TRUE(alloc_pawn_table(0, old));
}

// A hit for the same pawns with a king moved recomputes the shelter bytes
// only, giving what a fresh evaluation gives.
TEST(EvalPawns, HitWithAMovedKingRecomputesTheShelter) {
    SearchWorker& w = eval_worker();
    const char* before = "r1bq1rk1/ppp2ppp/2n2n2/3pp3/3PP3/2N2N2/PPP2PPP/R1BQ1RK1 w - - 0 1";
    const char* after = "r1bq1r1k/ppp2ppp/2n2n2/3pp3/3PP3/2N2N2/PPP2PPP/R1BQ1R1K w - - 0 1";
    uint8_t fw[8], fb[8];
    ASSERT_TRUE(w.set_fen(after));
    clear_hash_tables();
    pawns_by_file(w.pawns_bb[0], fw);
    pawns_by_file(w.pawns_bb[1], fb);
    uint32_t fresh_score = eval_pawns(eval_context(w), true, true, fw, fb);
    PawnInfo fresh = w.eval.pawn_info;

    ASSERT_TRUE(w.set_fen(before));
    clear_hash_tables();
    eval_pawns(eval_context(w), true, true, fw, fb);
    ASSERT_TRUE(w.set_fen(after));
    uint32_t score = eval_pawns(eval_context(w), true, true, fw, fb);
    EXPECT_EQ(score, fresh_score);
    EXPECT_EQ(memcmp(&w.eval.pawn_info, &fresh, sizeof(PawnInfo)), 0);
    EXPECT_EQ(w.eval.pawn_info.shelter_sq_white, 0x07);
    EXPECT_EQ(w.eval.pawn_info.shelter_sq_black, 0x77);
}

// A hit that lacks the shelter of a newly requested side computes it.
TEST(EvalPawns, HitWithANewRequestComputesTheShelter) {
    struct Case {
        bool first_white, first_black, then_white, then_black;
    };
    const Case cases[] = {
        {false, true, true, false},
        {true, false, false, true},
        {false, false, true, true},
    };
    SearchWorker& w = eval_worker();
    ASSERT_TRUE(w.set_fen("r1bq1rk1/pp3ppp/2n2n2/3pp3/3PP3/2N2N1P/PP3PP1/R1BQ1RK1 w - - 0 1"));
    uint8_t fw[8], fb[8];
    pawns_by_file(w.pawns_bb[0], fw);
    pawns_by_file(w.pawns_bb[1], fb);
    for (const Case& c : cases) {
        clear_hash_tables();
        eval_pawns(eval_context(w), c.then_white, c.then_black, fw, fb);
        const PawnInfo fresh = w.eval.pawn_info;
        clear_hash_tables();
        eval_pawns(eval_context(w), c.first_white, c.first_black, fw, fb);
        eval_pawns(eval_context(w), c.then_white, c.then_black, fw, fb);
        const PawnInfo& got = w.eval.pawn_info;
        if (c.then_white) {  // White attacks: the black king's values
            EXPECT_EQ(got.shelter_done_black, 1);
            EXPECT_EQ(got.shelter_black, fresh.shelter_black);
            EXPECT_EQ(got.danger_black, fresh.danger_black);
        }
        if (c.then_black) {
            EXPECT_EQ(got.shelter_done_white, 1);
            EXPECT_EQ(got.shelter_white, fresh.shelter_white);
            EXPECT_EQ(got.danger_white, fresh.danger_white);
        }
    }
}

// ---------------------------------------------------------------- passed pawns

TEST(EvalPassed, Scores) {
    const ScoreCase cases[] = {
        // only e3, the most advanced: 18 + 7 * 18 / 12; e8 blocks the path, no race
        {"4k3/8/8/8/8/4P3/4P3/4K3 w - - 0 1", 28},
        // a2 alone: 10 + 80/12 + 70/8, race in 5 against 7 (+600), kings +140
        {"7k/8/8/8/8/8/P7/K7 w - - 0 1", 24 + 600 + 140},
        {"7k/8/8/8/8/8/P7/K7 b - - 0 1", 24 + 600 + 140},
        {"4k3/8/8/8/8/8/P7/K7 w - - 0 1", 21 + 60},  // the king catches it
        {"5k2/8/8/8/8/8/P7/K7 w - - 0 1", 22 + 100},  // 5 moves against 5: caught
        {"6k1/8/8/8/8/8/P7/K7 w - - 0 1", 23 + 600 + 140},
        {"6k1/8/8/8/8/8/P7/K7 b - - 0 1", 23 + 140},  // Black to move: one more move
        {"8/8/4k3/4P3/8/8/8/4K3 w - - 0 1", 60 - 30 + 25},  // blocked by the king
        // e5 defended by d4 (+60/4); d4 30 + 6 * 30 / 12 + 30 / 8
        {"4k3/8/8/4P3/3P4/8/8/4K3 w - - 0 1", 48 + 100},
        // two connected on the 7th: 2 * 150 each before the adjustments
        {"4k3/PP6/8/8/8/8/8/4K3 w - - 0 1", 412 + 393 + 600},
        // against a queen: the t >= 9 weights
        {"3qk3/8/8/8/3P4/8/8/4K3 w - - 0 1", 43},
        // knight against spread passed pawns: +50
        {"4k3/8/8/2n5/8/8/P6P/4K3 w - - 0 1", 19 + 18 + 50},
    };
    SearchWorker& w = eval_worker();
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        uint8_t fw[8], fb[8];
        pawns_by_file(w.pawns_bb[0], fw);
        pawns_by_file(w.pawns_bb[1], fb);
        eval_pawns(eval_context(w), false, false, fw, fb);
        ASSERT_NE(w.eval.pawn_info.passed_white | w.eval.pawn_info.passed_black, 0);
        w.cur->eval_flags = 0;
        EXPECT_EQ(eval_passed(eval_context(w), fw, fb, w.eval.pawn_info.files_white | w.eval.pawn_info.files_black), c.expected);
        // The race step ran exactly when Black has no pieces.
        EXPECT_EQ((w.cur->eval_flags & EVAL_NO_BASE) != 0, w.piece_material[1] == 0);
    }
}

// ---------------------------------------------------------------- shelter

struct ShelterCase {
    const char* fen;
    int side;  // whose king
    int shelter, danger;
};

TEST(EvalShelter, KingShelterValues) {
    const ShelterCase cases[] = {
        {"4k3/8/8/8/8/8/5PPP/6K1 w - - 0 1", 0, -90, 0},
        {"4k3/6p1/8/8/8/8/5P1P/6K1 w - - 0 1", 0, -40, 4},  // g2 missing: hole bit 1
        {"4k3/8/8/8/8/6P1/5P1P/6K1 w - - 0 1", 0, -60, 0},
        {"4k3/5p2/8/8/8/8/6PP/6K1 w - - 0 1", 0, -70, 1},  // f2 missing: hole bit 0
        {"4k3/8/8/8/8/8/PPP5/1K6 w - - 0 1", 0, -90, 1},
        {"4k3/8/8/8/8/8/5PPP/5K2 w - - 0 1", 0, -90 + 10, 2},  // f-file king, open e-file
        {"6k1/5ppp/8/8/8/8/8/4K3 w - - 0 1", 1, -90, 0},
        // e-file king: no shelter value, but the open file counts
        {"4k3/8/8/8/8/8/3P1P2/4K3 w - - 0 1", 0, 20, 4},
        // storm: g4 has come 4 ranks toward a king five files away
        {"1k6/8/8/8/6p1/8/5PPP/6K1 w - - 0 1", 0, -90 + 32, 0},
        {"3k4/8/8/8/6p1/8/5PPP/6K1 w - - 0 1", 0, -90 + 32, 0},  // three files apart
        {"4k3/8/8/8/6p1/8/5PPP/6K1 w - - 0 1", 0, -90, 0},       // two: no storm
        {"1k6/8/8/8/8/8/5PPP/6K1 w - - 0 1", 0, -90, 0},
        // g3 hits f2 and h2 and storms (5 * 8)
        {"1k6/8/8/8/8/6p1/5P1P/6K1 w - - 0 1", 0, -40 + 40, 2 + 4},
        // open b- and c-files around a bare king
        {"4k3/8/8/8/8/8/P7/1K6 w - - 0 1", 0, 10 + 20 + 10, 6 + 1},
        // 40 + 120 of storm does not fit the signed byte
        {"6k1/8/5PPP/8/8/8/8/1K6 w - - 0 1", 1, (int8_t)(40 + 120), 3 + 7},
    };
    SearchWorker& w = eval_worker();
    for (const ShelterCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        uint8_t fw[8], fb[8];
        pawns_by_file(w.pawns_bb[0], fw);
        pawns_by_file(w.pawns_bb[1], fb);
        w.eval.pawn_info = PawnInfo{};
        king_shelter(eval_context(w), c.side == 1, c.side == 0, fw, fb);
        const PawnInfo& p = w.eval.pawn_info;
        EXPECT_EQ(c.side == 0 ? p.shelter_white : p.shelter_black, c.shelter);
        EXPECT_EQ(c.side == 0 ? p.danger_white : p.danger_black, c.danger);
        EXPECT_EQ(c.side == 0 ? p.shelter_done_white : p.shelter_done_black, 1);
        EXPECT_EQ(c.side == 0 ? p.shelter_done_black : p.shelter_done_white, 0);
        EXPECT_EQ(p.shelter_sq_white, w.king_square(0));
        EXPECT_EQ(p.shelter_sq_black, w.king_square(1));
    }
}

// ---------------------------------------------------------------- piece terms

struct PieceCase {
    const char* fen;
    Pair white, black;
};

TEST(EvalPieces, MobilityOutpostsFilesAndSeventh) {
    const PieceCase cases[] = {
        // knight d5 with 8 moves (4 * 8 - 16) and an outpost held by c4 and e4
        {"4k3/8/8/3N4/2P1P3/8/8/4K3 w - - 0 1", {16 + 48, 16 + 24}, {0, 0}},
        {"4k3/3p4/8/3N4/2P1P3/8/8/4K3 w - - 0 1", {16 + 32, 16 + 16}, {0, 0}},
        {"4k3/2p5/8/3N4/2P1P3/8/8/4K3 w - - 0 1", {16, 16}, {0, 0}},  // c7 can chase it
        {"4k3/8/8/3N4/2P5/8/8/4K3 w - - 0 1", {16 + 32, 16 + 16}, {0, 0}},
        {"4k3/8/8/1N6/8/8/8/4K3 w - - 0 1", {8, 8}, {0, 0}},  // six moves, no outpost
        {"4k3/8/8/2p1p3/3n4/8/8/4K3 w - - 0 1", {0, 0}, {16 + 48, 16 + 24}},
        // rooks: 10 and 9 moves, two open files (50)
        {"4k3/1pppppp1/8/8/8/8/1PPPPPP1/R3K2R w - - 0 1", {9 + 6 + 50, 9 + 6 + 50}, {0, 0}},
        {"4k3/pppppppp/8/8/8/8/1PPPPPPP/R3K3 w - - 0 1", {6 + 10, 6 + 10}, {0, 0}},  // half-open
        // rook and queen on the 7th behind the king on the 8th: 5 -> 100; open a-file 20
        {"4k3/R5Q1/8/8/8/8/8/4K3 w - - 0 1", {15 + 9 + 100 + 20, 15 + 9 + 100 + 20}, {0, 0}},
        // rook on the 7th with a pawn there (40), open a-file (20)
        {"8/R3p3/4k3/8/8/8/8/4K3 w - - 0 1", {12 + 40 + 20, 12 + 40 + 20}, {0, 0}},
        // behind its own passed pawn; behind the enemy's
        {"4k3/8/8/8/8/P7/8/R3K3 w - - 0 1", {-9 + 10, -9 + 20}, {0, 0}},
        {"R7/4k3/8/8/8/p7/8/4K3 w - - 0 1", {15 + 10 + 10, 15 + 10 + 20}, {0, 0}},
        {"4k3/8/8/8/8/p7/8/R3K3 w - - 0 1", {-6 + 10, -6 + 10}, {0, 0}},  // in front of it
        // seven rooks with seven moves each on open files: the count 14 is capped
        {"7k/8/8/8/8/8/8/RRRRRRRK w - - 0 1", {150, 150}, {0, 0}},
    };
    SearchWorker& w = eval_worker();
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        uint8_t fw[8], fb[8];
        pawns_by_file(w.pawns_bb[0], fw);
        pawns_by_file(w.pawns_bb[1], fb);
        eval_pawns(eval_context(w), false, false, fw, fb);
        ScorePair white = {0, 0}, black = {0, 0};
        w.cur->eval_flags = 0;
        eval_pieces(eval_context(w), false, false, white, black);
        EXPECT_EQ(white.mid, c.white.mid);
        EXPECT_EQ(white.end, c.white.end);
        EXPECT_EQ(black.mid, c.black.mid);
        EXPECT_EQ(black.end, c.black.end);
        EXPECT_EQ(w.cur->eval_flags, 0);
    }
}

TEST(EvalPieces, HeavyAttackAboveSeventeen) {
    const ScoreCase cases[] = {
        // bare g8 king (danger 7), queen d2 hits h6 (4), rook a7 hits f7 g7 h7 (6)
        {"6k1/R7/8/8/8/8/3Q4/4K3 w - - 0 1", 0},
        {"6k1/R7/8/8/7N/8/3Q4/4K3 w - - 0 1", 1},  // knight h4 adds g6
    };
    SearchWorker& w = eval_worker();
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        evaluate(w, 0);
        EXPECT_EQ((w.cur->eval_flags & EVAL_BLACK_KING_DANGER) != 0, c.expected == 1);
    }
}

TEST(EvalPieces, KingAttackNeedsAQueen) {
    SearchWorker& w = eval_worker();
    // Queen h5 hits five squares of the bare g8 king's zone: weight 20 + danger 7.
    ASSERT_TRUE(w.set_fen("6k1/8/8/7Q/8/8/8/R3K3 w - - 0 1"));
    clear_hash_tables();
    evaluate(w, 0);
    EXPECT_TRUE(w.cur->eval_flags & EVAL_BLACK_KING_DANGER);
    EXPECT_FALSE(w.cur->eval_flags & EVAL_WHITE_KING_DANGER);
    w.mirror();
    clear_hash_tables();
    evaluate(w, 0);
    EXPECT_TRUE(w.cur->eval_flags & EVAL_WHITE_KING_DANGER);
    EXPECT_FALSE(w.cur->eval_flags & EVAL_BLACK_KING_DANGER);
    // A rook in its place: mobility and files still count, no attack.
    ASSERT_TRUE(w.set_fen("6k1/8/8/7R/8/8/8/R3K3 w - - 0 1"));
    clear_hash_tables();
    evaluate(w, 0);
    EXPECT_FALSE(w.cur->eval_flags & EVAL_BLACK_KING_DANGER);
}

// The attack score: (15 W + sum) / 4 for one attacker, (15 W + sum) (e - 1) / e
// with e = 2^(attackers - 1) for more; the bare g8 king has danger 7.
TEST(EvalPieces, KingAttackScore) {
    const ScoreCase cases[] = {
        // queen h5: 5 zone squares (W = 20 + 7), queen_tropism[3] = 20
        {"6k1/8/8/7Q/8/8/8/4K3 w - - 0 1", (15 * 27 + 20) / 4},
        // rook f1 behind its pawn: no zone square, but half the file tropism (25 / 2)
        {"6k1/8/8/7Q/8/8/5P2/4KR2 w - - 0 1", (15 * 27 + 20 + 12) / 4},
        // rook f1 on the open file: f6 f7 f8 (2 each), file tropism 25
        {"6k1/8/8/7Q/8/8/8/4KR2 w - - 0 1", (15 * 33 + 45) * 1 / 2},
        // and knight e6: f8 g7, tropism[2] = 15
        {"6k1/8/4N3/7Q/8/8/8/4KR2 w - - 0 1", (15 * 35 + 60) * 3 / 4},
    };
    SearchWorker& w = eval_worker();
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        uint8_t fw[8], fb[8];
        pawns_by_file(w.pawns_bb[0], fw);
        pawns_by_file(w.pawns_bb[1], fb);
        eval_pawns(eval_context(w), false, false, fw, fb);
        ScorePair quiet = {0, 0}, quiet_b = {0, 0};
        eval_pieces(eval_context(w), false, false, quiet, quiet_b);
        king_shelter(eval_context(w), true, false, fw, fb);
        ASSERT_EQ(w.eval.pawn_info.danger_black, 7);
        ScorePair attack = {0, 0}, attack_b = {0, 0};
        w.cur->eval_flags = 0;
        eval_pieces(eval_context(w), true, false, attack, attack_b);
        EXPECT_EQ(attack.mid - quiet.mid, c.expected);
        EXPECT_EQ(attack.end, quiet.end);
        EXPECT_EQ(attack_b.mid, quiet_b.mid);
        EXPECT_TRUE(w.cur->eval_flags & EVAL_BLACK_KING_DANGER);
    }
}

// ---------------------------------------------------------------- whole-suite properties

std::vector<std::string> suite_positions() {
    std::vector<std::string> out;
    std::ifstream in(std::string(TEST_DATA_DIR) + "/perftsuite.epd");
    std::string line;
    while (std::getline(in, line)) {
        std::string fen = line.substr(0, line.find(';'));
        while (!fen.empty() && (fen.back() == ' ' || fen.back() == '\r')) fen.pop_back();
        if (!fen.empty()) out.push_back(fen);
    }
    return out;
}

// Extra roots for the walks: pawn races, opposite bishops, castled kings,
// kings under heavy attack, knight against pawns.
const char* const extra_roots[] = {
    "7k/8/8/8/8/8/P7/K7 w - - 0 1",
    "4k3/pp6/2b5/8/8/8/PP6/2B1K3 w - - 0 1",
    "r1bq1rk1/ppp2ppp/2n2n2/3pp3/3PP3/2N2N2/PPP2PPP/R1BQ1RK1 w - - 0 1",
    "r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1 b - - 0 1",
    "5r1k/6pp/1n2Q3/4p3/8/7P/PP4PK/R1B1q3 b - - 0 1",
    "r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1",
    "4k3/8/8/2n5/8/8/P6P/4K3 w - - 0 1",
};

// Calls visit on every position of the legal tree to `depth`.
template <class F>
void walk(SearchWorker& w, int depth, F& visit) {
    visit(w);
    if (depth == 0) return;
    SearchPly& e = *w.cur;
    e.count = 0;
    w.gen_all(e);
    const int n = e.count;
    for (int i = 0; i < n; i++) {
        w.make_search(e.moves[i]);
        if (!w.side_in_check_opponent()) walk(w, depth - 1, visit);
        w.unmake_search();
    }
}

// Roots and depths: every suite position, small trees from some of them.
struct Root {
    std::string fen;
    int depth;
};
std::vector<Root> walk_roots() {
    std::vector<Root> roots;
    std::vector<std::string> suite = suite_positions();
    for (size_t i = 0; i < suite.size(); i++) roots.push_back({suite[i], i % 6 == 0 ? 2 : 0});
    for (const char* f : extra_roots) roots.push_back({f, 2});
    return roots;
}

uint16_t swap_danger_bits(uint16_t f) {
    return (uint16_t)((f & EVAL_NO_BASE) | ((f & EVAL_WHITE_KING_DANGER) ? EVAL_BLACK_KING_DANGER : 0) |
                      ((f & EVAL_BLACK_KING_DANGER) ? EVAL_WHITE_KING_DANGER : 0));
}

// Full evaluations worked out by hand from the weights. Each comment gives
// the white and black accumulators (mid/end) step by step: piece-square sums,
// material rules and scales, pawn terms, the passed-pawn score p (3p/4 to the
// middle game), the blend over the phase of 62 at the second lazy test
// (lazy) and after the piece terms (score), then the scale of the side ahead.
struct DriverCase {
    const char* fen;
    int score, lazy;
    uint16_t flags;
};

TEST(EvalDriver, HandComputedScores) {
    const DriverCase cases[] = {
        // K+P against K, phase 0. White Ke1 -20/0, Pe2 114/100: 94/100; black
        // Ke8 -20/0. Pawn ending: white end +100. One pawn and no lead: white
        // scale 8/4 = 2; black has nothing: 0. Isolated e2, open file: -15/-20.
        // Passed e2 (l 10): 10 + (9-1)*10/12 = 16; no race (the king stands
        // on e8), which still marks the score as no base; kings equally near
        // the pawns: p = 16, +12/+16. White 91/196, black -20/0: 196 * 2 / 8.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 49, 49, EVAL_NO_BASE},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -49, -49, EVAL_NO_BASE},
        // K+R+P against K+N, phase 8. White Kd3 -40/20, Ra1 495/500, Pe7
        // 120/100: 575/620; black Kg7 -17/-10, Nb8 295/295: 278/285. Two
        // points ahead: white +75/+75; black cannot win: scale 0, White's 8.
        // Isolated e7: -15/-20. Passed e7 (l 150): 150 + (9-4)*150/12 +
        // 2*150/8 = 249, knight against a passed pawn +25: p = 274, +205/+274.
        // White 840/949: lazy (54*664 + 8*562)/62 = 650. Rook a1 with 14
        // moves +21, open file +20; knight b8 with 3 moves -4.
        // White 881/990, black 274/281: (54*709 + 8*607)/62 = 695.
        {"1n6/4P1k1/8/8/8/3K4/8/R7 w - - 0 1", 695, 650, 0},
        {"1n6/4P1k1/8/8/8/3K4/8/R7 b - - 0 1", -695, -650, 0},
        // Opposite-coloured bishops, two pawns against none, phase 6. White
        // Ke2 -30/10, Bd3 325/325, Pa4 92/100, Pb4 111/100: 498/535; black Kg7
        // -17/-10, Bf8 305/305: 288/295. Black cannot win (scale 0); bishops
        // alone and White's pawns not fewer: White's scale 8/2 = 4. Duo a4 b4:
        // +4/+8. Passed a4: 2*30 + (9-4)*30/12 + 6*30/8 = 94; b4: 2*30 +
        // (9-3)*30/12 + 5*30/8 = 93: p = 187, +140/+187. White 642/730: lazy
        // (56*435 + 6*354)/62 = 427, * 4/8. Bishop d3 with 9 moves +15,
        // bishop f8 with 4 moves -10. White 657/745, black 278/285:
        // (56*460 + 6*379)/62 = 452, * 4/8.
        {"5b2/6k1/8/8/PP6/3B4/4K3/8 w - - 0 1", 226, 213, 0},
        {"5b2/6k1/8/8/PP6/3B4/4K3/8 b - - 0 1", -226, -213, 0},
    };
    SearchWorker& w = eval_worker();
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.fen);
        ASSERT_TRUE(w.set_fen(c.fen));
        clear_hash_tables();
        EXPECT_EQ(evaluate(w, 0), c.score);
        EXPECT_EQ(w.cur->lazy_score, c.lazy);
        EXPECT_EQ(w.cur->eval_flags, c.flags);
    }
}

TEST(EvalSymmetry, MirroredPositionsScoreTheSame) {
    SearchWorker& w = eval_worker();
    SearchWorker& m = worker_pool[1];
    std::vector<Root> roots = walk_roots();
    ASSERT_GT(roots.size(), 100u);
    int positions = 0, failures = 0;
    std::string where;
    auto visit = [&](SearchWorker& p) {
        clear_hash_tables();
        int s = evaluate(p, 0);
        uint16_t flags = p.cur->eval_flags;
        copy_position(m, p);
        m.mirror();
        clear_hash_tables();
        int t = evaluate(m, 0);
        positions++;
        if ((s != t || m.cur->eval_flags != swap_danger_bits(flags)) && failures++ < 5)
            ADD_FAILURE() << where << " node " << positions << ": " << s << " vs mirrored " << t << ", flags " << flags
                          << " vs " << m.cur->eval_flags;
    };
    for (const Root& r : roots) {
        where = r.fen;
        ASSERT_TRUE(w.set_fen(r.fen.c_str()));
        walk(w, r.depth, visit);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(positions, 2000);
}

// Empty tables, a warm pawn table alone, and warm tables all agree.
TEST(EvalCache, CachedAndUncachedAgree) {
    SearchWorker& w = eval_worker();
    std::vector<Root> roots = walk_roots();
    std::vector<std::pair<int, int>> cold;
    auto visit_cold = [&](SearchWorker& p) {
        clear_hash_tables();
        int s = evaluate(p, 0);
        cold.push_back({s, p.cur->eval_flags});
    };
    for (const Root& r : roots) {
        ASSERT_TRUE(w.set_fen(r.fen.c_str()));
        walk(w, r.depth, visit_cold);
    }
    ASSERT_GT(cold.size(), 2000u);

    for (int warm_eval = 0; warm_eval < 2; warm_eval++) {
        SCOPED_TRACE(warm_eval ? "warm tables" : "warm pawn table only");
        size_t i = 0;
        int failures = 0;
        auto visit_warm = [&](SearchWorker& p) {
            if (!warm_eval) zero_eval_table();
            int s = evaluate(p, 0);
            int f = p.cur->eval_flags;
            int s2 = evaluate(p, 0);
            int f2 = p.cur->eval_flags;
            ASSERT_LT(i, cold.size());
            if ((s != cold[i].first || f != cold[i].second || s2 != s || f2 != f) && failures++ < 5)
                ADD_FAILURE() << "node " << i << ": cold " << cold[i].first << "/" << cold[i].second << ", warm " << s
                              << "/" << f << ", again " << s2 << "/" << f2;
            i++;
        };
        for (const Root& r : roots) {
            // Same boards with the other side to move share an entry; start each tree afresh.
            clear_hash_tables();
            ASSERT_TRUE(w.set_fen(r.fen.c_str()));
            walk(w, r.depth, visit_warm);
        }
        EXPECT_EQ(i, cold.size());
        EXPECT_EQ(failures, 0);
    }
}

}  // namespace
