#include "frontend/session.h"
#include <cstdlib>
#include "frontend/game.h"
#include "frontend/levels.h"
#include "platform/system.h"
#include "search/root_search.h"
#include "search/trans_table.h"
#include "search/worker.h"

Session session;

void when_idle(PendingKind kind, void (*apply)(long long value), long long value) {
    if (!session.search_running) {
        apply(value);
        return;
    }
    session.pending[kind] = PendingSetting{true, value, apply};
}

void apply_pending() {
    for (PendingSetting& p : session.pending) {
        if (!p.waiting) continue;
        const PendingSetting now = p;
        p = PendingSetting();
        now.apply(now.value);
    }
}

void clear_tables_when_idle() {
    when_idle(PENDING_CLEAR, [](long long) { clear_hash_tables(); });
}

namespace {
// The line of the move played, told last: a GUI takes the last line before
// the move as the move's score.
void tell_played_line(SearchWorker& b, int score) {
    SearchPly& root = b.stack[0];
    root.alpha = -INF_SCORE;
    root.beta = INF_SCORE;
    if (search_hooks.thinking) search_hooks.thinking(b, score);
}

// Below full strength: the level's limits for this search (within the
// asked ones), its lines, and the line a weaker player would choose (its
// moves become the root's line, so that the move to ponder on is that
// line's). A mate in one among the moves the search may play is never missed.
Move search_at_level(SearchWorker& b, const SearchLimits& asked) {
    SearchPly& root = b.stack[0];
    if (const Move mate = mate_in_one(b, search_hooks.root_move_allowed)) {
        root.pv[0] = mate;
        root.pv_length = 1;
        tell_played_line(b, MATE_SCORE - mate_distance(1));
        return mate;
    }
    const LevelLimits l = level_limits(playing_level());
    SearchLimits level = asked;
    if (l.depth < level.depth) level.depth = l.depth;
    if (!level.nodes || l.nodes < level.nodes) level.nodes = l.nodes;
    if (level.multipv < l.lines) level.multipv = l.lines;
    Move m = find_best_move(b, level);
    const RootState& r = root_state;
    if (r.line_count < 2) return m;
    int scores[MAX_MULTIPV];
    for (int k = 0; k < r.line_count; k++) scores[k] = r.lines[k].score;
    const int k = choose_line(scores, r.line_count, l.spread, random_number() / (RANDOM_NUMBER_MAX + 1.0));
    const RootLine& chosen = r.lines[k];
    for (int i = 0; i < chosen.pv_length; i++) root.pv[i] = chosen.pv[i];
    root.pv_length = chosen.pv_length;
    if (!search_limits.quit) tell_played_line(b, chosen.score);
    return chosen.pv[0];
}
}  // namespace

Move search_game_position(SearchPurpose purpose, const SearchLimits& limits, Move extra_move) {
    SearchWorker& b = worker_pool[0];
    b.copy_from(game.position);
    if (extra_move) b.make_move(extra_move);
    b.to_root();
    session.search_running = true;
    const Move m = purpose == GAME_MOVE_SEARCH && below_full_strength() ? search_at_level(b, limits) : find_best_move(b, limits);
    session.search_running = false;
    game.fresh_position = false;
    return m;
}

void begin_block_work() { session.search_running = true; }

void end_block_work() {
    session.search_running = false;
    apply_pending();
}
