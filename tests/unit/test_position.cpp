#include <gtest/gtest.h>
#include "engine_setup.h"

TEST(Position, StartPositionFields) {
    SearchWorker& w = test_worker();
    w.set_start();
    EXPECT_EQ(w.castle, 15);
    EXPECT_EQ(w.epsquare, 0);
    EXPECT_EQ(w.fifty, 0);
    EXPECT_EQ(w.hply, 0);
    EXPECT_EQ(w.all_man_count, 32);
    EXPECT_EQ(w.piece_material[0], 31);
    EXPECT_EQ(w.piece_material[1], 31);
    EXPECT_EQ(w.pawn_count[0], 8);
    EXPECT_EQ(w.psq_sum[0].mid, 3991);
    EXPECT_EQ(w.psq_sum[0].end, 3995);
    EXPECT_EQ(w.psq_sum[1].mid, 3991);
    EXPECT_EQ(w.psq_sum[1].end, 3995);
    const char* what = "";
    EXPECT_TRUE(w.consistent(&what)) << what;
}
