// The learned evaluation on the shipped net: accumulators kept along a line
// against fresh ones, colour symmetry, every processor path against the
// portable one, and the engine's integer forward pass against the trainer's.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "board/rules.h"
#include "engine_setup.h"
#include "eval/nnue.h"

namespace {

const char* const shipped_net = NNUE_DIR "/quorlen-nnue.qnn";

uint32_t fnv1a(const std::string& s) {
    uint32_t h = 0x811C9DC5u;
    for (unsigned char c : s) h = (h ^ c) * 0x01000193u;
    return h;
}

// The shipped net rewritten as a net of the other activation (clipped ReLU
// <-> its square): the same first layer, the output weights cut to what the
// squared kind allows, a new checksum. A valid file of the other version, so
// both kinds' arithmetic is tested whichever one ships.
std::string other_activation_net() {
    std::ifstream in(shipped_net, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(data.size(), 36u);
    if (data.size() <= 36) return "";
    const bool squared = data[4] == NNUE_VERSION_SQUARED;
    auto put_u32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) data[at + k] = (char)(v >> (8 * k));
    };
    put_u32(4, squared ? NNUE_VERSION : NNUE_VERSION_SQUARED);
    put_u32(20, squared ? NNUE_QB : NNUE_QB_SQUARED);
    const size_t out_at = 32 + (size_t)NNUE_INPUTS * NNUE_HIDDEN * 2 + NNUE_HIDDEN * 2;
    for (int j = 0; j < 2 * NNUE_HIDDEN; j++) {
        int v = (int16_t)((uint8_t)data[out_at + 2 * j] | ((uint8_t)data[out_at + 2 * j + 1] << 8));
        v = squared ? v * 8 : v / 8;
        v = v > 127 && !squared ? 127 : v < -127 && !squared ? -127 : v;
        data[out_at + 2 * j] = (char)(v & 255);
        data[out_at + 2 * j + 1] = (char)((v >> 8) & 255);
    }
    data.resize(data.size() - 4);
    const uint32_t h = fnv1a(data);
    data.resize(data.size() + 4);
    put_u32(data.size() - 4, h);
    const std::string path = testing::TempDir() + "quorlen-other-activation.qnn";
    std::ofstream(path, std::ios::binary) << data;
    return path;
}

// A net loaded for a test (the shipped one by default), the hand-written
// evaluation afterwards.
struct NetInUse {
    explicit NetInUse(const std::string& path = shipped_net) {
        engine_setup();
        char why[600];
        loaded = nnue_load(path.c_str(), why, sizeof(why));
        EXPECT_TRUE(loaded) << why;
        nnue_use_path(nnue_best_path());
    }
    ~NetInUse() {
        nnue_set_active(false);
        nnue_use_path(nnue_best_path());
    }
    bool loaded = false;
};

bool same_accumulator(const NnueAccumulator& a, const NnueAccumulator& b) {
    return memcmp(a.v, b.v, sizeof(a.v)) == 0;
}

// Start positions rich in castling (standard and Chess960), en passant,
// promotions and captures.
const char* const walk_fens[] = {
    "r3k2r/pPppqpb1/bn2pnp1/3PN3/4P3/2N2Q1p/PPPBBPpP/R3K2R w KQkq - 0 1",
    "r3k2r/1P4P1/8/2pPp3/8/8/1p4p1/R3K2R w KQkq c6 0 1",
    "rk2r3/pppbqppp/2n2n2/3pp3/3PP3/2N2N2/PPPBQPPP/RK2R3 w KQkq - 0 1",
    "1rk3r1/p1p1p1pP/8/1P6/6p1/8/P1P1P1Pp/1RK3R1 w KQkq - 0 1",
    "4k3/1P6/8/3pP3/8/8/6p1/4K3 w - d6 0 1",
};

// A random legal move made; false when there is none.
bool random_move(Position& w, std::mt19937& rng) {
    MoveList legal;
    legal.count = 0;
    gen_legal_moves(w, legal);
    if (legal.count == 0) return false;
    w.make_move(legal.moves[rng() % legal.count]);
    return true;
}

struct WalkCounts {
    int castles = 0, en_passant = 0, promotions = 0, captures = 0, nulls = 0, unmakes = 0;
};

// Random moves, null moves and unmakes from each start; after every step the
// ring's accumulator must equal a fresh one.
void walk(std::mt19937& rng, WalkCounts& seen, int steps) {
    SearchWorker& w = test_worker();
    auto ring = std::make_unique<NnueRing>();
    memset(ring.get(), 0, sizeof(NnueRing));
    NnueAccumulator fresh;
    for (const char* fen : walk_fens) {
        ASSERT_TRUE(w.set_fen(fen)) << fen;
        std::vector<bool> was_null;
        for (int step = 0; step < steps; step++) {
            const int r = (int)(rng() % 100);
            MoveList legal;
            legal.count = 0;
            gen_legal_moves(w, legal);
            if ((r < 25 && !was_null.empty()) || legal.count == 0 || w.hply >= 300) {
                if (was_null.empty()) break;
                if (was_null.back()) w.unmake_null();
                else w.unmake_move();
                was_null.pop_back();
                seen.unmakes++;
            } else if (r < 32 && !w.in_check()) {
                w.make_null();
                was_null.push_back(true);
                seen.nulls++;
            } else {
                // Moves that change more than one man first, when there are any.
                std::vector<Move> special;
                for (int i = 0; i < legal.count; i++) {
                    Move m = legal.moves[i];
                    if (move_is_castle(m) || move_is_ep(m) || move_promotion(m)) special.push_back(m);
                }
                Move m = !special.empty() && r < 60 ? special[rng() % special.size()] : legal.moves[rng() % legal.count];
                seen.castles += move_is_castle(m);
                seen.en_passant += move_is_ep(m);
                seen.promotions += move_promotion(m) != 0;
                seen.captures += move_captured(m) != 0;
                w.make_move(m);
                was_null.push_back(false);
            }
            // Not every ply is evaluated in a search: skip some, so that the
            // ring brings several moves up to date at once.
            if (rng() % 3 == 0) continue;
            nnue_refresh(w, fresh);
            const NnueAccumulator& kept = nnue_current(w, *ring);
            ASSERT_TRUE(same_accumulator(kept, fresh)) << fen << " step " << step;
            ASSERT_EQ(nnue_output(kept, w.player), nnue_output(fresh, w.player));
        }
    }
}

}  // namespace

TEST(Nnue, KeptAccumulatorEqualsRefreshAlongRandomLines) {
    NetInUse net;
    ASSERT_TRUE(net.loaded);
    std::mt19937 rng(12345);
    WalkCounts seen;
    for (int round = 0; round < 20; round++) walk(rng, seen, 120);
    // The walks really went through every kind of change.
    EXPECT_GT(seen.castles, 10);
    EXPECT_GT(seen.en_passant, 3);
    EXPECT_GT(seen.promotions, 10);
    EXPECT_GT(seen.captures, 50);
    EXPECT_GT(seen.nulls, 20);
    EXPECT_GT(seen.unmakes, 100);
}

// Both activations, whichever ships.
const std::string* both_nets() {
    static const std::string nets[2] = {shipped_net, other_activation_net()};
    return nets;
}

TEST(Nnue, ColourMirroredTwinScoresTheSame) {
  for (int which = 0; which < 2; which++) {
    NetInUse net(both_nets()[which]);
    ASSERT_TRUE(net.loaded);
    SearchWorker& w = test_worker();
    std::mt19937 rng(777);
    int checked = 0;
    for (const char* fen : walk_fens) {
        ASSERT_TRUE(w.set_fen(fen));
        for (int ply = 0; ply < 60 && random_move(w, rng); ply++) {
            const int score = nnue_evaluate(w, nullptr);
            w.mirror();
            EXPECT_EQ(nnue_evaluate(w, nullptr), score) << fen << " ply " << ply;
            w.mirror();
            checked++;
        }
    }
    EXPECT_GT(checked, 100);
  }
}

TEST(Nnue, EveryProcessorPathGivesThePortableResult) {
  for (int which = 0; which < 2; which++) {
    NetInUse net(both_nets()[which]);
    ASSERT_TRUE(net.loaded);
    const NnuePath best = nnue_best_path();
    SearchWorker& w = test_worker();
    std::mt19937 rng(99);
    int compared = 0;
    for (const char* fen : walk_fens) {
        ASSERT_TRUE(w.set_fen(fen));
        auto rings = std::make_unique<NnueRing[]>(3);
        memset(rings.get(), 0, 3 * sizeof(NnueRing));
        for (int ply = 0; ply < 80 && random_move(w, rng); ply++) {
            nnue_use_path(NNUE_PORTABLE);
            NnueAccumulator reference;
            nnue_refresh(w, reference);
            const int reference_score = nnue_output(nnue_current(w, rings[0]), w.player);
            ASSERT_EQ(reference_score, nnue_output(reference, w.player));
            for (int path = NNUE_SSE2; path <= best; path++) {
                nnue_use_path((NnuePath)path);
                NnueAccumulator fresh;
                nnue_refresh(w, fresh);
                ASSERT_TRUE(same_accumulator(fresh, reference)) << "path " << path;
                const NnueAccumulator& kept = nnue_current(w, rings[path]);
                ASSERT_TRUE(same_accumulator(kept, reference)) << "path " << path;
                ASSERT_EQ(nnue_output(kept, w.player), reference_score) << "path " << path;
                compared++;
            }
        }
    }
    if (best == NNUE_PORTABLE) GTEST_SKIP() << "no SIMD path on this processor";
    EXPECT_GT(compared, 100);
  }
}

// The trainer wrote each position with its float output and its integer
// forward pass: the engine's integer result must be the latter exactly, and
// within 16 cp of the former, 6 cp in the root mean square (the rounding of
// the weights to their units, the truncation of the output).
TEST(Nnue, ForwardPassMatchesTheTrainer) {
    NetInUse net;
    ASSERT_TRUE(net.loaded);
    std::ifstream in(NNUE_DIR "/fixture.txt");
    ASSERT_TRUE(in.good());
    SearchWorker& w = test_worker();
    std::string line;
    int rows = 0;
    double worst = 0, squares = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find(';'), b = line.find(';', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        const std::string fen = line.substr(0, a);
        const double trainer = atof(line.substr(a + 1, b - a - 1).c_str());
        const int integer = atoi(line.substr(b + 1).c_str());
        ASSERT_TRUE(w.set_fen(fen.c_str())) << fen;
        const int got = nnue_evaluate(w, nullptr);
        EXPECT_EQ(got, integer) << fen;
        EXPECT_NEAR(got, trainer, 16.0) << fen;
        worst = std::fmax(worst, std::fabs(got - trainer));
        squares += (got - trainer) * (got - trainer);
        rows++;
    }
    ASSERT_GE(rows, 32);
    EXPECT_LE(std::sqrt(squares / rows), 6.0);
    RecordProperty("worst_difference_cp", std::to_string(worst));
}

// The search's evaluation call takes the net only while it is switched on.
TEST(Nnue, EvaluationCallFollowsTheSwitch) {
    NetInUse net;
    ASSERT_TRUE(net.loaded);
    SearchWorker& w = test_worker();
    ASSERT_TRUE(w.set_fen(walk_fens[0]));
    w.to_root();
    nnue_set_active(false);
    const int hand = evaluate(w, EVAL_FULL);
    nnue_set_active(true);
    const int learned = evaluate(w, EVAL_FULL);
    EXPECT_EQ(learned, nnue_evaluate(w, nullptr));
    EXPECT_NE(w.cur->eval_flags & EVAL_NO_BASE, 0);
    nnue_set_active(false);
    EXPECT_EQ(evaluate(w, EVAL_FULL), hand);
}
