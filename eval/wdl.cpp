/*
 * Turns a score and a material count into win, draw and loss shares per mille, using two mirrored
 * logistic curves whose midpoint and width change linearly with material.
 */
#include "eval/wdl.h"
#include <cmath>
#include "board/position.h"

// Fitted by nnue/train.py --wdl on the generated games (nnue/wdl_model.txt).
const WdlModel wdl_model = {213.236, -135.287, 79.601, 151.586};

int wdl_material(const Position& p) {
    int m = 0;
    for (int side = 0; side < 2; side++) {
        m += 9 * p.man_count[piece_code(side, QUEEN)] + 5 * p.man_count[piece_code(side, ROOK)];
        m += 3 * (p.man_count[piece_code(side, BISHOP)] + p.man_count[piece_code(side, KNIGHT)]);
        m += p.man_count[piece_code(side, PAWN)];
    }
    return m;
}

Wdl wdl_of(int score, int material) {
    if (score >= MATE_BOUND) return Wdl{1000, 0, 0};
    if (score <= -MATE_BOUND) return Wdl{0, 0, 1000};
    // Capped at 1, so counts above 78 use the same curve as 78. There a is about 77.9, and a score
    // of 78 gives win = 500.
    const double m = material > 78 ? 1.0 : material / 78.0;
    const double a = wdl_model.a0 + wdl_model.a1 * m;
    double b = wdl_model.b0 + wdl_model.b1 * m;
    if (b < 5) b = 5;
    const double s = score > 2000 ? 2000 : score < -2000 ? -2000 : score;
    int win = (int)std::lround(1000 / (1 + std::exp(-(s - a) / b)));
    int loss = (int)std::lround(1000 / (1 + std::exp(-(-s - a) / b)));
    // A negative a overlaps the two: the draw share is then none.
    if (win + loss > 1000) {
        // Trimming the share of the side that is behind makes the sum exactly 1000, so the draw
        // share becomes 0 instead of negative.
        if (s >= 0) loss = 1000 - win;
        else win = 1000 - loss;
    }
    return Wdl{win, 1000 - win - loss, loss};
}
