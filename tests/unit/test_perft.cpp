// Perft through the same picker and make/unmake the search uses, against
// published leaf counts.
#include <gtest/gtest.h>
#include "engine_setup.h"
#include "epd_reader.h"
#include "board/notation.h"
#include "board/rules.h"
#include "search/perft.h"

namespace {
// Sanitizer builds check the same positions at smaller depths.
#ifdef QUORLEN_FAST_TESTS
const unsigned long long FAST_LIMIT = 200000;
#else
const unsigned long long FAST_LIMIT = 2000000;
#endif

void run_suite(const char* file) {
    SearchWorker& w = test_worker();
    auto cases = read_perft_file(std::string(TEST_DATA_DIR) + "/" + file);
    ASSERT_GT(cases.size(), 20u);
    int checked = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(w.set_fen(c.fen.c_str())) << c.fen;
        for (const auto& [depth, count] : c.depths) {
            if (count > FAST_LIMIT) continue;
            w.ply = 0;
            w.cur = w.stack;
            EXPECT_EQ(perft(w, depth), count) << c.fen << " depth " << depth;
            checked++;
        }
    }
    EXPECT_GT(checked, (int)cases.size());
}
}  // namespace

TEST(Perft, SuiteToFastDepths) { run_suite("perftsuite.epd"); }
TEST(Perft, TrickPositionsToFastDepths) { run_suite("perft_tricks.epd"); }
TEST(Perft, Chess960ToFastDepths) { run_suite("perft_960.epd"); }

TEST(Perft, DepthZeroCountsLikeDepthOne) {
    SearchWorker& w = test_worker();
    w.set_start();
    EXPECT_EQ(perft(w, 0), 20u);
    EXPECT_EQ(perft(w, 1), 20u);
    EXPECT_EQ(perft(w, 2), 400u);
}
