// The list the generators append to: moves with a sort score each.
#pragma once
#include "board/types.h"

const int MAX_MOVES = 256;

struct MoveList {
    Move moves[MAX_MOVES];
    int scores[MAX_MOVES];
    int count;

    // No legal position has more than 218 moves, and set-up refuses the
    // material that could exceed the bound; it still guards the array.
    void add(Move m) {
        if (count < MAX_MOVES) moves[count++] = m;
    }
};
