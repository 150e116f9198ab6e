// Staged move pickers: hash move, captures by MVV/LVA, killers, quiet moves
// by history, losing captures; evasions replace all stages in check.
#include "search/move_order.h"
#include <cstring>
#include "board/rules.h"
#include "search/threads.h"
#include "search/worker.h"

HistoryTable move_history[MAX_THREADS];
const int see_value[16] = {0, 9900, 900, 500, 300, 300, 100, 9900, 900, 500, 300, 300, 100, 0, 0, 0};

namespace {
const int HASH_MOVE_SCORE = 10000;
const int KILLER1_SCORE = 2000;
const int KILLER2_SCORE = 1000;
const int EVASION_KILLER1 = 90;
const int EVASION_KILLER2 = 80;
const int CASTLE_SCORE = 1000;
const int HISTORY_OFFSET = 8388608;
const uint32_t HISTORY_LIMIT = 0x7FFFFF;

inline int history_score(int slot, int side, Move m) {
    return (int)move_history[slot].v[side][history_index(m)] - HISTORY_OFFSET;
}

void history_bump(const SearchWorker& w, Move m, uint32_t amount) {
    HistoryTable& t = move_history[w.slot];
    uint32_t& h = t.v[w.player][history_index(m)];
    h += amount;
    if (h > HISTORY_LIMIT) {
        for (auto& s : t.v)
            for (auto& x : s) x >>= 1;
    }
}

inline int mvv_lva(Move m) {
    return (see_value[move_promotion(m)] * 2 + see_value[move_captured(m)]) * 16 - see_value[move_piece(m)];
}

inline bool is_capture_or_promotion(Move m) { return move_captured(m) || move_promotion(m); }

void score_evasions(SearchWorker& w, SearchPly& e, int start, bool use_hash_and_killers, int history_slot) {
    for (int i = start; i < e.count; i++) {
        Move m = e.moves[i];
        int s;
        if (use_hash_and_killers && m == e.hash_move && m) s = HASH_MOVE_SCORE;
        else if (use_hash_and_killers && m == e.killer1 && m) s = EVASION_KILLER1;
        else if (use_hash_and_killers && m == e.killer2 && m) s = EVASION_KILLER2;
        else if (is_capture_or_promotion(m)) {
            s = see(w, m);
            if (s < 0) s -= HISTORY_OFFSET;
        } else {
            s = history_score(history_slot, w.player, m);
        }
        e.scores[i] = s;
    }
}

// The evasion generator reads the check from the last PlyState; a position
// set up in check has none, so there every legal move is listed instead.
void gen_check_answers(SearchWorker& w) {
    if (w.has_ply_state()) w.gen_evasions(*w.cur);
    else gen_legal_moves(w, *w.cur);
}

// A killer is offered only when it could be played here.
bool killer_usable(SearchWorker& w, const SearchPly& e, Move k) {
    return k && k != e.hash_move && w.is_pseudo_legal(k);
}
}  // namespace

void select_best(SearchPly& e, int index, int count) {
    if (index + 1 >= count) return;
    int best = index;
    for (int i = index + 1; i < count; i++)
        if (e.scores[i] > e.scores[best]) best = i;
    if (best != index) {
        Move m = e.moves[best];
        int s = e.scores[best];
        e.moves[best] = e.moves[index];
        e.scores[best] = e.scores[index];
        e.moves[index] = m;
        e.scores[index] = s;
    }
}

Move pick_move(SearchWorker& w, int history_slot) {
    SearchPly& e = *w.cur;
    const bool in_check = w.in_check();
    if (e.gen_stage == STAGE_NONE) {
        e.current_index = 0;
        e.bad_capture_count = 0;
        e.count = 0;
        e.gen_stage = STAGE_START;
    }
    for (;;) {
        if (e.current_index < e.count) {
            if (e.sort_mode) select_best(e, e.current_index, e.count);
            if (e.scores[e.current_index] == SKIP_MARKER) {
                e.current_index = e.count;
                continue;
            }
            Move m = e.moves[e.current_index];
            if (in_check && move_is_ep(m) && !is_legal_after_make(w, m)) {
                e.current_index++;
                continue;
            }
            if (!in_check) {
                if (w.leaves_king_attacked(m)) {
                    e.current_index++;
                    continue;
                }
                if (e.gen_stage == STAGE_CAPTURES && see_value[move_captured(m)] < see_value[move_piece(m)]) {
                    int s = see(w, m);
                    e.scores[e.current_index] = s;
                    if (s < 0) {
                        if (e.bad_capture_count < MAX_BAD_CAPTURES) {
                            e.bad_captures[e.bad_capture_count++] = m;
                            e.current_index++;
                            continue;
                        }
                        // List full: hand the losing capture out now rather than drop it.
                    }
                }
            }
            e.current_move = m;
            e.current_index++;
            return m;
        }
        switch (e.gen_stage) {
            case STAGE_START:
                if (in_check) {
                    gen_check_answers(w);
                    e.sort_mode = SORT_BY_SCORE;
                    score_evasions(w, e, 0, true, history_slot);
                    e.gen_stage = STAGE_EVASIONS;
                    continue;
                }
                e.sort_mode = SORT_NONE;
                if (e.hash_move) {
                    e.moves[e.count] = e.hash_move;
                    e.scores[e.count] = HASH_MOVE_SCORE;
                    e.count++;
                    e.gen_stage = STAGE_HASH;
                    continue;
                }
                // fall through: no hash move
                [[fallthrough]];
            case STAGE_HASH: {
                int start = e.count;
                w.gen_captures(e);
                e.sort_mode = SORT_BY_SCORE;
                for (int i = start; i < e.count; i++)
                    e.scores[i] = e.moves[i] == e.hash_move ? SKIP_MARKER : mvv_lva(e.moves[i]);
                e.gen_stage = STAGE_CAPTURES;
                continue;
            }
            case STAGE_CAPTURES:
                e.sort_mode = SORT_NONE;
                if (killer_usable(w, e, e.killer1) && e.count < MAX_MOVES) {
                    e.moves[e.count] = e.killer1;
                    e.scores[e.count++] = KILLER1_SCORE;
                }
                if (killer_usable(w, e, e.killer2) && e.killer2 != e.killer1 && e.count < MAX_MOVES) {
                    e.moves[e.count] = e.killer2;
                    e.scores[e.count++] = KILLER2_SCORE;
                }
                e.gen_stage = STAGE_KILLERS;
                continue;
            case STAGE_KILLERS: {
                int start = e.count;
                w.gen_quiets(e);
                e.sort_mode = SORT_BY_HISTORY;
                for (int i = start; i < e.count; i++) {
                    Move m = e.moves[i];
                    if (m == e.hash_move || m == e.killer1 || m == e.killer2) e.scores[i] = SKIP_MARKER;
                    else if (move_is_castle(m)) e.scores[i] = CASTLE_SCORE;
                    else e.scores[i] = history_score(history_slot, w.player, m);
                }
                e.gen_stage = STAGE_QUIETS;
                continue;
            }
            case STAGE_QUIETS:
                e.sort_mode = SORT_NONE;
                for (int i = 0; i < e.bad_capture_count && e.count < MAX_MOVES; i++) {
                    e.moves[e.count] = e.bad_captures[i];
                    e.scores[e.count++] = 0;
                }
                e.gen_stage = STAGE_BAD_CAPTURES;
                continue;
            default:
                return 0;
        }
    }
}

Move pick_qmove(SearchWorker& w) {
    SearchPly& e = *w.cur;
    const bool in_check = w.in_check();
    if (e.gen_stage == STAGE_NONE) {
        e.current_index = 0;
        e.count = 0;
        e.gen_stage = STAGE_START;
    }
    for (;;) {
        if (e.current_index < e.count) {
            if (e.sort_mode) select_best(e, e.current_index, e.count);
            Move m = e.moves[e.current_index];
            e.current_index++;
            if (in_check && move_is_ep(m) && !is_legal_after_make(w, m)) continue;
            if (in_check) {
                e.current_move = m;
                return m;
            }
            if (w.leaves_king_attacked(m)) continue;
            if (e.gen_stage == STAGE_CAPTURES && see_value[move_captured(m)] >= see_value[move_piece(m)]) {
                e.current_move = m;
                return m;
            }
            if (see(w, m) >= 0) {
                e.current_move = m;
                return m;
            }
            continue;
        }
        switch (e.gen_stage) {
            case STAGE_START:
                if (in_check) {
                    gen_check_answers(w);
                    e.sort_mode = SORT_BY_SCORE;
                    score_evasions(w, e, 0, false, w.slot);
                    e.gen_stage = STAGE_EVASIONS;
                } else {
                    w.gen_captures(e);
                    e.sort_mode = SORT_BY_SCORE;
                    for (int i = 0; i < e.count; i++) e.scores[i] = mvv_lva(e.moves[i]);
                    e.gen_stage = STAGE_CAPTURES;
                }
                continue;
            case STAGE_CAPTURES:
                if (e.qcheck_depth > 0) {
                    int start = e.count;
                    w.gen_checks(e);
                    for (int i = start; i < e.count; i++) e.scores[i] = 0;
                }
                e.sort_mode = SORT_NONE;
                e.gen_stage = STAGE_KILLERS;
                continue;
            default:
                return 0;
        }
    }
}

// The slots in use: a slot started later is cleared by the next search.
void clear_history() { memset(move_history, 0, sizeof(HistoryTable) * thread_pool.count); }

void update_history_and_killers(SearchWorker& w, Move m) {
    SearchPly& e = *w.cur;
    int p = e.depth >> 3;
    if (p < 0) p = 0;
    history_bump(w, m, (uint32_t)(p * p));
    if (m != e.killer1) {
        e.killer2 = e.killer1;
        e.killer1 = m;
    }
}
