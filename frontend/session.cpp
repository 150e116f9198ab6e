#include "frontend/session.h"
#include "frontend/game.h"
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

Move search_game_position(Move extra_move) {
    SearchWorker& b = worker_pool[0];
    b.copy_from(game.position);
    if (extra_move) b.make_move(extra_move);
    b.to_root();
    session.search_running = true;
    const Move m = find_best_move(b);
    session.search_running = false;
    game.fresh_position = false;
    return m;
}

void begin_block_work() { session.search_running = true; }

void end_block_work() {
    session.search_running = false;
    apply_pending();
}
