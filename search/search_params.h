// The search's numbers in one place. Depths are in eighths of a ply (one
// ply = 8) unless the name says plies.
#pragma once

struct SearchParams {
    // Null move: tried with more than null_min_depth left; the reply is
    // searched null_reduction shallower (one ply plus three of reduction); a
    // second null move in a row only when the side has less than
    // null_second_material of pieces.
    int null_min_depth;
    int null_reduction;
    int null_second_material;
    // Futility: quiet moves with 2 to 5 plies left whose estimate plus the
    // margin of that depth stays below alpha are not searched, while both
    // sides together have more than futility_min_material of pieces.
    int futility_margin[6];
    int futility_min_material;
    // Late-move reductions of quiet moves at non-PV nodes: one ply after
    // lmr_moves[0] moves, a second after lmr_moves[1] and a third after
    // lmr_moves[2], the deeper two only while the child keeps more than
    // lmr_deep_depth; only children of more than one ply are reduced.
    int lmr_moves[3];
    int lmr_deep_depth;
    // Quiet checks in quiescence: the first levels, this deep.
    int qcheck_depth;
    // Root: aspiration windows of +-first_window around the presort, then
    // +-window, window_growth times wider on each failure; full windows from
    // full_window_score on; root moves more than bitbase_drop below the
    // root's bitbase value are not searched.
    int first_window;
    int window;
    int window_growth;
    int full_window_score;
    int bitbase_drop;
    // A fail low holds the normal time limit for fail_low_iterations
    // iterations; one is given back at once when the score recovered to
    // within fail_low_recovery of the previous iteration's.
    int fail_low_iterations;
    int fail_low_recovery;
};

const SearchParams search_params = {
    .null_min_depth = 15,
    .null_reduction = 32,
    .null_second_material = 10,
    .futility_margin = {0, 0, 150, 300, 300, 400},
    .futility_min_material = 6,
    .lmr_moves = {3, 7, 24},
    .lmr_deep_depth = 31,
    .qcheck_depth = 8,
    .first_window = 120,
    .window = 30,
    .window_growth = 4,
    .full_window_score = 1000,
    .bitbase_drop = 1000,
    .fail_low_iterations = 2,
    .fail_low_recovery = 49,
};

const int ONE_PLY = 8;

// The deepest search in plies; "sd" at this value means no depth limit.
const int MAX_SEARCH_DEPTH = 70;
