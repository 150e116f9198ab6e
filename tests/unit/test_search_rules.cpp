// The node search's decisions one rule at a time (null move, extensions,
// futility, reductions, re-searches), the node loop where all moves are
// futile, and whole searches from the root: mate scores, the principal
// variation, repetitions and the fail-low rule.
#include <gtest/gtest.h>
#include <vector>
#include "engine_setup.h"
#include "board/notation.h"
#include "board/rules.h"
#include "eval/bitbase.h"
#include "search/move_order.h"
#include "search/node_rules.h"
#include "search/node_search.h"
#include "search/root_search.h"
#include "search/threads.h"
#include "search/trans_table.h"

namespace {

SearchWorker& at(const char* fen) {
    SearchWorker& w = test_worker();
    EXPECT_TRUE(w.set_fen(fen)) << fen;
    w.to_root();
    return w;
}

Move find_move(SearchWorker& w, const char* text) {
    Move m = parse_coordinate_move(text);
    return match_legal_move(w, &m) ? m : 0;
}

int legal_move_count(Position& p) {
    MoveList list;
    list.count = 0;
    gen_legal_moves(p, list);
    return list.count;
}

// The worker at fen with entry 0 as the node and entry 1 as the child it
// is about to search.
SearchWorker& node_and_child(const char* fen, GenStage gen_stage, NodeType node_type, bool extended) {
    SearchWorker& w = at(fen);
    w.stack[0].gen_stage = gen_stage;
    w.stack[0].node_type = node_type;
    w.stack[1].extended = extended;
    w.stack[1].reduction = 0;
    return w;
}

bool is_legal(Position& p, Move m) {
    MoveList list;
    list.count = 0;
    gen_legal_moves(p, list);
    for (int i = 0; i < list.count; i++)
        if (list.moves[i] == m) return true;
    return false;
}

// ---------------------------------------------------------------- null move

TEST(SearchRules, NullMoveConditions) {
    struct Case {
        const char* what;
        const char* fen;
        int depth;
        NodeType node_type;
        ProbeResult hash_result;
        bool applies;
    };
    const char* base = "4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1";
    const Case cases[] = {
        {"allowed", base, 16, NODE_CUT, PROBE_MISS, true},
        {"at an ALL node too", base, 16, NODE_ALL, PROBE_MISS, true},
        {"15 eighths are too shallow", base, 15, NODE_CUT, PROBE_MISS, false},
        {"PV node", base, 16, NODE_PV, PROBE_MISS, false},
        {"probe foresees its failure", base, 16, NODE_CUT, PROBE_AVOID_NULL, false},
        {"a probe with a move only", base, 16, NODE_CUT, PROBE_HIT, true},
        {"in check", "4k3/pppp4/8/8/8/8/PPPP4/R3K2r w - - 0 1", 16, NODE_CUT, PROBE_MISS, false},
        {"side to move without pieces", "r3k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", 16, NODE_CUT, PROBE_MISS, false},
        {"the other side has none", "r3k3/pppp4/8/8/8/8/PPPP4/4K3 b - - 0 1", 16, NODE_CUT, PROBE_MISS, true},
        {"five men", "4k3/p7/8/8/8/8/P7/R3K3 w - - 0 1", 16, NODE_CUT, PROBE_MISS, false},
        {"six men", "4k3/pp6/8/8/8/8/P7/R3K3 w - - 0 1", 16, NODE_CUT, PROBE_MISS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker& w = at(c.fen);
        SearchPly& e = *w.cur;
        e.depth = c.depth;
        e.node_type = c.node_type;
        e.hash_result = c.hash_result;
        EXPECT_EQ(null_move_applies(w), c.applies);
    }
}

// At the reply to a null move: a second null move only with less than a rook
// pair of pieces, and never a third in a row.
TEST(SearchRules, ChildNullMove) {
    struct Case {
        const char* what;
        const char* fen;  // the child's position, its side to move
        int ply;
        NodePhase grandparent_phase;
        bool may;
    };
    const Case cases[] = {
        {"queen (9)", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 1, PHASE_NONE, true},
        {"rook and bishop (8)", "4k3/8/8/8/8/8/8/R1B1K3 w - - 0 1", 1, PHASE_NONE, true},
        {"two rooks (10)", "4k3/8/8/8/8/8/8/R3K2R w - - 0 1", 1, PHASE_NONE, false},
        {"black queen and rook (14)", "r2qk3/8/8/8/8/8/8/4K3 b - - 0 1", 1, PHASE_NONE, false},
        {"grandparent in its move loop", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 2, PHASE_MOVES, true},
        {"grandparent in its null move", "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 2, PHASE_NULL_MOVE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker& w = at(c.fen);
        for (SearchPly& e : w.stack) e.phase = PHASE_MOVES;
        if (c.ply >= 2) w.stack[c.ply - 2].phase = c.grandparent_phase;
        w.ply = c.ply;
        w.cur = w.stack + c.ply;
        EXPECT_EQ(child_may_null_move(w), c.may);
    }
}

// ---------------------------------------------------------------- extensions

TEST(SearchRules, Extensions) {
    struct Case {
        const char* what;
        const char* fen;
        const char* move;
        bool pv;
        int plus;  // eighths added to the child's depth
        bool extended;
    };
    const char* single_reply = "k7/5R2/8/8/8/8/6PP/r6K w - - 0 1";         // only Rf1 answers the check
    const char* checking_reply = "8/8/7k/8/8/B7/6PP/r6K w - - 0 1";        // only Bc1, and it checks
    const Case cases[] = {
        {"quiet move", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a2", true, 0, false},
        {"check", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", false, 8, true},
        {"check at a PV node", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", true, 8, true},
        {"single reply at a PV node", single_reply, "f7f1", true, 8, true},
        {"single reply away from the PV", single_reply, "f7f1", false, 0, false},
        {"checking single reply: one ply, not two", checking_reply, "a3c1", true, 8, true},
        {"checking single reply away from the PV", checking_reply, "a3c1", false, 8, true},
        {"pawn to the seventh at a PV node", "4k3/8/P7/8/8/8/8/4K3 w - - 0 1", "a6a7", true, 8, true},
        {"pawn to the seventh away from the PV: marked only", "4k3/8/P7/8/8/8/8/4K3 w - - 0 1", "a6a7", false, 0, true},
        {"black pawn to the second", "4k3/8/8/8/8/p7/8/4K3 b - - 0 1", "a3a2", true, 8, true},
        {"pawn to the seventh with check: capped", "3k4/8/4P3/8/8/8/8/4K3 w - - 0 1", "e6e7", true, 8, true},
        {"king takes the last piece", "4k3/4p3/8/8/8/8/4P3/3nK3 w - - 0 1", "e1d1", false, 8, true},
        {"pawn takes the last piece", "4k3/4p3/8/8/8/2n5/3P4/4K3 w - - 0 1", "d2c3", false, 8, true},
        {"a pawn taken in a pawn ending", "4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2d3", false, 0, false},
        {"a piece taken, a rook remains", "4k3/8/8/8/8/2n5/3P4/R3K3 w - - 0 1", "d2c3", false, 0, false},
        {"into a pawn ending with check: capped", "8/4k3/3n4/4P3/8/8/8/4K3 w - - 0 1", "e5d6", true, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker& w = at(c.fen);
        Move m = find_move(w, c.move);
        ASSERT_NE(m, 0u) << c.move;
        const bool in_check = w.in_check();
        const int list_count = legal_move_count(w);
        SearchPly& e = *w.cur;
        e.node_type = c.pv ? NODE_PV : NODE_CUT;
        w.make_search(m);
        SearchPly& child = *w.cur;
        child.depth = 24;
        child.extended = 0;
        extend(w, e, child, m, in_check, list_count);
        EXPECT_EQ(child.depth - 24, c.plus);
        EXPECT_EQ(child.extended != 0, c.extended);
        w.unmake_search();
    }
}

// ---------------------------------------------------------------- futility

TEST(SearchRules, FutilityConditions) {
    struct Case {
        const char* what;
        const char* fen;
        int depth;
        GenStage gen_stage;
        NodeType node_type;
        bool extended, applies;
    };
    const char* base = "r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1";
    const Case cases[] = {
        {"1 ply left", base, 8, STAGE_QUIETS, NODE_CUT, false, false},
        {"15 eighths are 1 ply", base, 15, STAGE_QUIETS, NODE_CUT, false, false},
        {"2 plies", base, 16, STAGE_QUIETS, NODE_CUT, false, true},
        {"3 plies", base, 24, STAGE_QUIETS, NODE_CUT, false, true},
        {"4 plies", base, 32, STAGE_QUIETS, NODE_CUT, false, true},
        {"5 plies", base, 40, STAGE_QUIETS, NODE_CUT, false, true},
        {"47 eighths are 5 plies", base, 47, STAGE_QUIETS, NODE_CUT, false, true},
        {"6 plies", base, 48, STAGE_QUIETS, NODE_CUT, false, false},
        {"extended child", base, 24, STAGE_QUIETS, NODE_CUT, true, false},
        {"a capture", base, 24, STAGE_CAPTURES, NODE_CUT, false, false},
        {"a killer", base, 24, STAGE_KILLERS, NODE_CUT, false, false},
        {"a losing capture", base, 24, STAGE_BAD_CAPTURES, NODE_CUT, false, false},
        {"PV node", base, 24, STAGE_QUIETS, NODE_PV, false, false},
        {"ALL node", base, 24, STAGE_QUIETS, NODE_ALL, false, true},
        {"bishop against bishop (6)", "4k1b1/pppp4/8/8/8/8/PPPP4/2B1K3 w - - 0 1", 24, STAGE_QUIETS, NODE_CUT, false, false},
        {"rook against bishop (8)", "4k1b1/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", 24, STAGE_QUIETS, NODE_CUT, false, true},
        {"five men", "r3k3/p7/8/8/8/8/8/R3K3 w - - 0 1", 24, STAGE_QUIETS, NODE_CUT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker& w = node_and_child(c.fen, c.gen_stage, c.node_type, c.extended);
        w.stack[0].depth = c.depth;
        EXPECT_EQ(futility_applies(w, w.stack[0], w.stack[1]), c.applies);
    }
}

// White has only the king moves Ka2, Kb1, Kb2, all quiet. After each, Black's
// estimate is the blend over phase 10 of the piece-square sums and the five
// points' lead (+300/+300), Black's scale 8: Black 1400/1410; White Pe4
// 135/100 plus Ka2 -17/-20, Kb1 0/-20 or Kb2 -17/-10, so
// (52 * d_end + 10 * d_mid) / 62 = 1322, 1319 and 1313. With alpha -900
// every move is futile from 2 to 5 plies, and the node keeps the best of
// margin - estimate: the margin less 1313 (Kb2), as an upper bound. The
// node itself is the only node counted; with 1 or 6 plies the moves are
// searched.
TEST(SearchRules, AllMovesFutileKeepTheBestEstimate) {
    struct Case {
        int plies;
        int margin;  // 0: no futility at this depth
    };
    const Case cases[] = {{1, 0}, {2, 150}, {3, 300}, {4, 300}, {5, 400}, {6, 0}};
    const int min_estimate = 1313, alpha = -900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plies);
        clear_hash_tables();
        SearchWorker& src = at("6rr/3k4/8/4p3/4P3/8/8/K7 w - - 0 1");
        SearchWorker& w = worker_pool[0];
        w.copy_from(src);
        w.to_root();
        w.reset_counters();
        SearchPly& e = w.stack[0];
        e.alpha = alpha;
        e.beta = alpha + 1;
        e.depth = 8 * c.plies;
        e.node_type = NODE_CUT;
        e.null_move_allowed = true;  // White has no piece to move: not tried anyway
        node_loop(0);
        ASSERT_EQ(w.ply, 0);
        EXPECT_EQ(e.legal_moves, 3);
        if (!c.margin) {
            EXPECT_GT(w.nodes, 1u);
            continue;
        }
        EXPECT_EQ(w.nodes, 1u);
        EXPECT_EQ(e.best_score, c.margin - min_estimate);
        EXPECT_EQ(e.best_move, find_move(w, "a1b2"));
        EXPECT_EQ(e.hash_flag, HASH_UPPER);
        int score;
        Move move;
        EXPECT_EQ(tt_probe(w.player, w.hkey, c.plies, 0, alpha, alpha + 1, &score, &move), PROBE_UPPER);
        EXPECT_EQ(score, c.margin - min_estimate);
    }
}

// ---------------------------------------------------------------- late-move reduction

TEST(SearchRules, LateMoveReductionByMoveNumberAndDepth) {
    struct Case {
        int legal_moves, child_depth;
        int reduced_depth, reduction;
    };
    const Case cases[] = {
        {3, 16, 16, 0}, {3, 32, 32, 0}, {3, 40, 40, 0},
        {4, 16, 8, 1},  {4, 32, 24, 1}, {4, 40, 32, 1},
        {5, 40, 32, 1},  // the fifth move with 6 plies left is searched at 4
        {7, 48, 40, 1},
        {8, 16, 8, 1},  {8, 32, 24, 1}, {8, 40, 24, 2}, {8, 48, 32, 2},
        {24, 48, 32, 2},
        {25, 16, 8, 1}, {25, 32, 24, 1}, {25, 40, 24, 2}, {25, 48, 24, 3},
        {25, 8, 8, 0},  // a child of one ply is never reduced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.legal_moves << ", child depth " << c.child_depth);
        SearchWorker& w = node_and_child("r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1", STAGE_QUIETS, NODE_CUT, false);
        w.stack[0].legal_moves = c.legal_moves;
        w.stack[1].depth = c.child_depth;
        reduce(w, w.stack[0], w.stack[1]);
        EXPECT_EQ(w.stack[1].depth, c.reduced_depth);
        EXPECT_EQ(w.stack[1].reduction, c.reduction);
    }
}

TEST(SearchRules, LateMoveReductionConditions) {
    struct Case {
        const char* what;
        const char* fen;
        GenStage gen_stage;
        NodeType node_type;
        bool extended, reduced;
    };
    const char* base = "r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1";
    const Case cases[] = {
        {"quiet move at a CUT node", base, STAGE_QUIETS, NODE_CUT, false, true},
        {"at an ALL node", base, STAGE_QUIETS, NODE_ALL, false, true},
        {"extended child", base, STAGE_QUIETS, NODE_CUT, true, false},
        {"PV node", base, STAGE_QUIETS, NODE_PV, false, false},
        {"a capture", base, STAGE_CAPTURES, NODE_CUT, false, false},
        {"a killer", base, STAGE_KILLERS, NODE_CUT, false, false},
        {"an evasion", base, STAGE_EVASIONS, NODE_CUT, false, false},
        {"five men", "r3k3/p7/8/8/8/8/8/R3K3 w - - 0 1", STAGE_QUIETS, NODE_CUT, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchWorker& w = node_and_child(c.fen, c.gen_stage, c.node_type, c.extended);
        w.stack[0].legal_moves = 25;
        w.stack[1].depth = 48;
        reduce(w, w.stack[0], w.stack[1]);
        EXPECT_EQ(w.stack[1].depth, c.reduced ? 24 : 48);
        EXPECT_EQ(w.stack[1].reduction, c.reduced ? 3 : 0);
    }
}

// ---------------------------------------------------------------- re-searches

TEST(SearchRules, ResearchTriggers) {
    struct Case {
        const char* what;
        NodeType node_type, child_type;
        int reduction;
        int v;  // the parent's window is (10, 50)
        Research expected;
    };
    const Case cases[] = {
        {"null-window move of a PV node inside the window", NODE_PV, NODE_CUT, 0, 20, RESEARCH_PV},
        {"at alpha", NODE_PV, NODE_CUT, 0, 10, NO_RESEARCH},
        {"at beta", NODE_PV, NODE_CUT, 0, 50, NO_RESEARCH},
        {"first move of a PV node, full window", NODE_PV, NODE_PV, 0, 20, NO_RESEARCH},
        {"inside the window of a CUT node", NODE_CUT, NODE_ALL, 0, 20, NO_RESEARCH},
        {"inside the window of an ALL node", NODE_ALL, NODE_CUT, 0, 20, NO_RESEARCH},
        {"reduced move failing high", NODE_CUT, NODE_ALL, 1, 50, RESEARCH_REDUCED},
        {"reduced by three, above beta", NODE_ALL, NODE_CUT, 3, 90, RESEARCH_REDUCED},
        {"reduced move below beta", NODE_CUT, NODE_ALL, 2, 49, NO_RESEARCH},
        {"unreduced move failing high", NODE_CUT, NODE_ALL, 0, 50, NO_RESEARCH},
        {"reduced and inside a PV window: the PV re-search", NODE_PV, NODE_CUT, 1, 20, RESEARCH_PV},
        {"reduced null-window move of a PV node failing high", NODE_PV, NODE_CUT, 1, 50, RESEARCH_REDUCED},
    };
    SearchWorker& w = at("r3k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchPly& e = w.stack[0];
        SearchPly& child = w.stack[1];
        e.alpha = 10;
        e.beta = 50;
        e.node_type = c.node_type;
        child.node_type = c.child_type;
        child.reduction = c.reduction;
        EXPECT_EQ(research_of(e, child, c.v), c.expected);
    }
}

// ---------------------------------------------------------------- whole searches

struct ThinkingLine {
    int depth, score, fail_low_count;
};
std::vector<ThinkingLine> thinking_lines;

void record_thinking(SearchWorker&, int score) {
    thinking_lines.push_back({root_state.search_depth, score, root_state.fail_low_count});
}

// Records the thinking lines for the test's lifetime; the other hooks stay empty.
struct RecordingHooks {
    SearchHooks saved = search_hooks;
    RecordingHooks() {
        thinking_lines.clear();
        search_hooks = SearchHooks();
        search_hooks.thinking = record_thinking;
    }
    ~RecordingHooks() { search_hooks = saved; }
};

// The main search block at the position of fen after the moves.
SearchWorker& main_block(const char* fen, std::vector<const char*> moves = {}) {
    SearchWorker& src = at(fen);
    for (const char* t : moves) {
        Move m = find_move(src, t);
        EXPECT_NE(m, 0u) << t;
        src.make_move(m);
    }
    SearchWorker& w = worker_pool[0];
    w.copy_from(src);
    w.to_root();
    return w;
}

const int A_DAY_MS = 24 * 3600 * 1000;

// A search to this depth on a clock of these budgets.
SearchLimits clock_limits(int sd, int normal, int hard) {
    SearchLimits l;
    l.depth = sd;
    l.budgets.kind = BUDGET_CLOCK;
    l.budgets.normal = normal;
    l.budgets.hard = hard;
    return l;
}

int search_to_depth(SearchWorker& w, int sd, Move* best = nullptr) {
    egbb_loaded = 0;
    Move m = find_best_move(w, clock_limits(sd, A_DAY_MS, A_DAY_MS));
    if (best) *best = m;
    return w.stack[0].best_score;
}

// Whether every move of the root's principal variation is legal in turn;
// *mate tells whether the line ends in checkmate.
bool pv_is_legal_line(SearchWorker& root, bool* mate) {
    SearchWorker& p = test_worker();
    copy_position(p, root);
    const SearchPly& e = root.stack[0];
    bool ok = e.pv_length >= 1;
    for (int i = 0; ok && i < e.pv_length; i++) {
        Move m = e.pv[i];
        ok = is_legal(p, m);
        if (ok) p.make_move(m);
    }
    *mate = ok && legal_move_count(p) == 0 && p.in_check();
    return ok;
}

// A side checkmated at ply p scores 40 (p + 1) - 20000; the root sees it
// with the sign of the side that mates.
TEST(SearchRoot, MateDistancesAndTheirLines) {
    struct Case {
        const char* what;
        const char* fen;
        int score;
        int pv_length;
    };
    const Case cases[] = {
        {"mate in one: mated at ply 1", "7k/8/6K1/8/8/8/8/R7 w - - 0 1", 20000 - 40 * 2, 1},
        {"mate in two (Kc7 Ka7 Ra1): mated at ply 3", "k7/8/2K5/8/8/8/8/1R6 w - - 0 1", 20000 - 40 * 4, 3},
        {"every move allows Rh1: mated at ply 2", "7k/p4K2/8/8/8/8/8/R7 b - - 0 1", 40 * 3 - 20000, 2},
    };
    RecordingHooks hooks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_hash_tables();
        SearchWorker& w = main_block(c.fen);
        Move best;
        EXPECT_EQ(search_to_depth(w, 4, &best), c.score);
        EXPECT_NE(best, 0u);
        EXPECT_EQ(w.stack[0].pv_length, c.pv_length);
        bool mate = false;
        EXPECT_TRUE(pv_is_legal_line(w, &mate));
        EXPECT_TRUE(mate);
        ASSERT_FALSE(thinking_lines.empty());
        EXPECT_EQ(thinking_lines.back().score, c.score);
        EXPECT_EQ(thinking_lines.back().depth, 4);
    }
}

TEST(SearchRoot, PrincipalVariationIsPlayable) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r1bq1rk1/ppp2ppp/2n2n2/3pp3/3PP3/2N2N2/PPP2PPP/R1BQ1RK1 b - - 0 1",
    };
    RecordingHooks hooks;
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        clear_hash_tables();
        SearchWorker& w = main_block(fen);
        search_to_depth(w, 5);
        bool mate;
        EXPECT_TRUE(pv_is_legal_line(w, &mate));
    }
}

// Queen against knight is lost for Black, but after Kh1 Nc6 Kg1 the knight
// can go back to b8 and repeat the first position: a draw, 0.
TEST(SearchRoot, RepetitionAtTheRootScoresZero) {
    RecordingHooks hooks;
    const char* fen = "1n2k3/8/8/8/8/8/8/3Q2K1 w - - 0 1";
    SearchWorker& w = main_block(fen, {"g1h1", "b8c6", "h1g1"});
    Move best;
    EXPECT_EQ(search_to_depth(w, 4, &best), 0);
    EXPECT_EQ(best, find_move(w, "c6b8"));
    // The same position set up without its history: lost.
    clear_hash_tables();
    SearchWorker& fresh = main_block("4k3/8/2n5/8/8/8/8/3Q2K1 b - - 0 1");
    EXPECT_LT(search_to_depth(fresh, 4), -300);
}

// A root window above the true score: a timed search gives up the iteration
// after the first move and holds the soft time limit for two iterations; an
// infinite or pondering search goes through every move and changes neither
// the fail-low count nor the root score. Each tells its line once: no later
// move beats the first, and an unchanged line is not told again.
TEST(SearchRoot, FailLowAtTheRoot) {
    struct Case {
        const char* what;
        bool infinite, pondering;
        int fail_low_count, moves_searched, lines;
        bool root_score_set;
    };
    const Case cases[] = {
        {"timed", false, false, 2, 1, 1, true},
        {"infinite", true, false, 0, 20, 1, false},
        {"pondering", false, true, 0, 20, 1, false},
    };
    RecordingHooks hooks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_hash_tables();
        SearchWorker& w = main_block("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
        SearchPly& e = w.stack[0];
        e.count = 0;
        gen_legal_moves(w, e);
        ASSERT_EQ(e.count, 20);
        SearchLimits l;
        l.infinite = c.infinite;
        l.ponder = c.pondering;
        begin_limits(l);
        root_state_rw().fail_low_count = 0;
        root_state_rw().root_score = 12345;
        root_state_rw().shown_depth = 0;  // as a new search starts
        thinking_lines.clear();
        e.depth = 16;
        e.alpha = 1000;  // two plies from the start are nowhere near
        e.beta = 1100;
        root_search(w);
        EXPECT_EQ(root_state.fail_low_count, c.fail_low_count);
        EXPECT_EQ(e.legal_moves, c.moves_searched);
        EXPECT_LE(e.best_score, 1000);
        EXPECT_EQ(e.hash_flag, HASH_UPPER);
        EXPECT_EQ((int)thinking_lines.size(), c.lines);
        EXPECT_EQ(root_state.root_score, c.root_score_set ? e.best_score : 12345);
    }
}

// Kxb2 wins the rook by the presort but stalemates Black (Bc4 and h6 hold
// g8 and g7; a light bishop and two pawns cannot mate, and the a-pawn keeps
// the rook-pawn draw away): the first iteration (window presort +-120)
// fails low with 0. With almost no time left the search stops after the
// first finished iteration, unless a fail low holds it: it goes on to depth
// 3, where the score is back (Kxb2 still gives 0, so the count drops by two)
// and the clock stops it. Time is counted in nodes (one a millisecond), so
// that the polls' stop rule sees the same time on any machine: 4 ms pass
// the first poll (at the first node) and end the first iteration (tens of
// nodes); the next poll comes thousands of nodes later.
TEST(SearchRoot, FailLowHoldsTheTimeLimit) {
    RecordingHooks hooks;
    egbb_loaded = 0;
    SearchLimits no_time = clock_limits(10, 4, A_DAY_MS);
    no_time.nps = 1000;
    SearchWorker& w = main_block("7k/7p/7P/8/2B5/8/Pr6/K7 w - - 0 1");
    Move best = find_best_move(w, no_time);
    ASSERT_FALSE(thinking_lines.empty());
    EXPECT_EQ(thinking_lines[0].depth, 2);
    EXPECT_EQ(thinking_lines[0].score, 0);
    int held = 0;
    for (const ThinkingLine& t : thinking_lines) {
        if (t.depth != 3) continue;
        held++;
        EXPECT_EQ(t.fail_low_count, 2);
    }
    EXPECT_GT(held, 0);
    EXPECT_EQ(thinking_lines.back().depth, 3);
    EXPECT_EQ(root_state.fail_low_count, 0);
    EXPECT_GE(w.stack[0].best_score, 0);
    EXPECT_NE(best, 0u);

    // Without a fail low the same clock ends the search after depth 2.
    thinking_lines.clear();
    clear_hash_tables();
    SearchWorker& quiet = main_block("4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1");
    find_best_move(quiet, no_time);
    ASSERT_FALSE(thinking_lines.empty());
    EXPECT_EQ(thinking_lines.back().depth, 2);
    EXPECT_EQ(root_state.fail_low_count, 0);
}

// The poll's stop rule, wherever the poll runs, reads only the limits the
// search copied and the budgets the clock gave: past the normal budget
// unless a fail low holds it, past the hard one always, never without a
// time limit; waiting input is served first in every case. Time is counted
// in nodes (a node a millisecond), so the elapsed time is exact.
int served_input = 0;
void count_input() { served_input++; }

TEST(SearchPoll, StopRuleReadsTheBudgetsAndTheLimits) {
    struct Case {
        const char* what;
        bool infinite, ponder;
        int normal, hard, fail_low_count;
        bool stops;
    };
    const Case cases[] = {
        {"past the normal budget", false, false, 4000, 10000, 0, true},
        {"within both budgets", false, false, 6000, 10000, 0, false},
        {"a fail low holds the normal budget", false, false, 4000, 10000, 2, false},
        {"but not the hard one", false, false, 1000, 4000, 2, true},
        {"the short search for a move to ponder on is timed", false, true, 4000, 10000, 0, true},
        {"no time limit", true, false, 1, 1, 0, false},
    };
    RecordingHooks hooks;
    search_hooks.serve_input = count_input;
    SearchWorker& w = main_block("4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - - 0 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchLimits l;
        l.nps = 1000;
        l.infinite = c.infinite;
        l.ponder = c.ponder;
        begin_limits(l);
        Budgets b;
        b.kind = BUDGET_CLOCK;
        b.normal = c.normal;
        b.hard = c.hard;
        set_budgets(b);
        root_state_rw().fail_low_count = c.fail_low_count;
        clear_stop_request();
        thread_pool.clear_node_counts();
        for (int i = 0; i < 5000; i++) thread_pool.count_node(w.slot);  // 5 s
        w.nodes = 5000;
        served_input = 0;
        poll_search(w);
        EXPECT_EQ(served_input, 1);
        EXPECT_EQ(search_limits.abort_search.load(), c.stops);
    }
    clear_stop_request();
    root_state_rw().fail_low_count = 0;
    thread_pool.clear_node_counts();
    w.nodes = 0;
}

}  // namespace
