// En passant for the generator. The stored tables know no en-passant right,
// but a double step past an enemy pawn leads to a node of its own: the
// position without the right, whose moves it shares, plus the captures en
// passant. Only that node's value may differ, and with it the value of the
// double step and of everything that leads to it.
#pragma once

#include <algorithm>

#include "core.hpp"

namespace egbb {

// The pawn of the side not to move that stands on its fourth rank with the
// two squares behind it empty, as after a double step; NONE if there is none.
// Tables with pawns of both colours have one pawn a side, so it is unique.
inline int double_step_pawn(const Board& b) {
    const int them = b.stm ^ 1, back = them == WHITE ? -8 : 8;
    const uint64_t occ = occupancy(b);
    for (int i = 0; i < b.n; i++)
        if (b.type[i] == PAWN && b.colour[i] == them && rank_of(b.sq[i]) == (them == WHITE ? 3 : 4) &&
            !(occ & bit(b.sq[i] + back)) && !(occ & bit(b.sq[i] + 2 * back)))
            return i;
    return NONE;
}

// The quiet move from `before` to `after` (men in the same order) is a double step.
inline bool is_double_step(const Board& before, const Board& after) {
    for (int i = 0; i < before.n; i++) {
        int moved = after.sq[i] - before.sq[i];
        if (before.type[i] == PAWN && (moved == 16 || moved == -16)) return true;
    }
    return false;
}

// The legal captures en passant of the side to move in b, had the pawn found
// by double_step_pawn just made its double step, summed up as the stored
// bytes they give the node with the right.
struct EpCaptures {
    int count = 0;
    uint8_t win = 0;   // shortest win through a capture, 0 if none
    uint8_t loss = 0;  // longest loss through a capture
    bool draw = false;
    bool missing = false;  // a capture reaches a table that is not there
};

inline EpCaptures ep_captures(const Board& b, const uint8_t* const* tabs) {
    EpCaptures c;
    const int i = double_step_pawn(b);
    if (i == NONE) return c;
    const int us = b.stm, target = b.sq[i] + (us == WHITE ? 8 : -8);
    for (int j = 0; j < b.n; j++) {
        const int df = file_of(b.sq[j]) - file_of(b.sq[i]);
        if (b.type[j] != PAWN || b.colour[j] != us || rank_of(b.sq[j]) != rank_of(b.sq[i]) || (df != 1 && df != -1))
            continue;
        Board nb = b;
        nb.sq[j] = target;
        remove_man(nb, i);
        if (in_check(nb, us)) continue;
        nb.stm = us ^ 1;
        const uint8_t s = lookup(nb, tabs);
        c.count++;
        if (s == ILLEGAL) c.missing = true;
        else if (s == 0) c.draw = true;
        else if (is_loss(s)) c.win = c.win ? std::min<uint8_t>(c.win, uint8_t(s + 1)) : uint8_t(s + 1);
        else c.loss = std::max<uint8_t>(c.loss, uint8_t(s + 1));
    }
    return c;
}

}  // namespace egbb
