// Win, draw and loss chances of a score, from a model fitted on the
// results of quorlen's own games (nnue/README.md): per mille, for the side
// the score is for.
#pragma once

struct Position;

struct Wdl {
    int win, draw, loss;
};

// The model's parameters: P(win) = 1 / (1 + exp(-(s - a) / b)), P(loss) the
// same of -s, a = a0 + a1 * m / 78, b = b0 + b1 * m / 78, with m the
// material of both sides (pawn 1, knight and bishop 3, rook 5, queen 9).
struct WdlModel {
    double a0, a1, b0, b1;
};
extern const WdlModel wdl_model;

Wdl wdl_of(int score, int material);
// The material count m of the position.
int wdl_material(const Position& p);
