#include "search/search_state.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/parallel.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace {
ActiveLimits limits;
RootState root;
}  // namespace

const ActiveLimits& search_limits = limits;
const RootState& root_state = root;
SearchHooks search_hooks;
#ifdef QUORLEN_NODE_AUDIT
std::atomic<uint64_t> audit_nodes{0};
#endif

ActiveLimits& search_limits_rw() { return limits; }
RootState& root_state_rw() { return root; }

void request_stop() { limits.abort_search = true; }

void request_quit() {
    limits.quit = true;
    limits.abort_search = true;
}

void clear_stop_request() { limits.abort_search = false; }

void begin_limits(const SearchLimits& l) {
    limits.sd = l.depth < 1 ? 1 : (l.depth > MAX_SEARCH_DEPTH ? MAX_SEARCH_DEPTH : l.depth);
    limits.multipv = l.multipv < 1 ? 1 : (l.multipv > MAX_MULTIPV ? MAX_MULTIPV : l.multipv);
    limits.node_limit = l.nodes;
    limits.nps = l.nps;
    limits.analysis = l.analysis;
    limits.infinite = l.infinite;
    limits.pondering = l.ponder;
    // the clock's budgets apply once the timed search begins
    set_budgets(Budgets());
}

void set_budgets(const Budgets& b) {
    limits.search_time = b.normal;
    limits.max_time = b.hard;
    root.normal_budget = applied_normal_budget(b.normal, root.easy_move);
}

void ponder_hit(const Budgets* timed) {
    limits.pondering = false;
    if (!timed) return;
    set_budgets(*timed);
    limits.infinite = false;
}

void reset_root_scores() {
    root.root_score = 0;
    root.fail_low_count = 0;
}

bool node_limit_reached(const SearchWorker& w) {
    // by the thread's own count: a thread's shares may each be shorter than 64 nodes
    if ((thread_pool.thread_nodes(w.slot) & 63) != 0) return false;
    const uint64_t n = search_node_count();
    const bool over = (limits.node_limit && n >= limits.node_limit) ||
                      (limits.nps > 0 && !limits.infinite && (int64_t)(n * 1000 / (uint64_t)limits.nps) >= limits.max_time);
    if (!over) return false;
    request_stop();
    return true;
}

int64_t search_elapsed() {
    if (limits.nps > 0) return (int64_t)(search_node_count() * 1000 / (uint64_t)limits.nps);
    return get_time_ms() - root.search_start_time;
}

namespace {
// How often the main thread looks at input and the clock, in milliseconds of
// its search: every 100 ms normally; more often while it ponders or
// analyses (the opponent's move starts our clock) and when the hard budget is
// short, so that a bullet game's move stops near its limit.
int poll_period_ms() {
    if (limits.infinite || limits.pondering) return 20;
    int period = limits.max_time / 16;
    return period < 5 ? 5 : (period > 100 ? 100 : period);
}

// The poll interval retuned to the node rate; returns the milliseconds since
// the search began.
int64_t retune_poll_interval(SearchWorker& w) {
    const int64_t elapsed = search_elapsed();
    if (elapsed != 0) {
        long long rate = (long long)(w.nodes / (elapsed * 0.01));  // nodes per 100 ms
        long long interval = rate * poll_period_ms() / 100 / thread_pool.count;
        const long long least = poll_period_ms() < 100 ? 1000 : 5000;
        if (interval < least) interval = least;
        if (interval > 100000) interval = 100000;
        root.poll_interval = (int)interval;
    }
    return elapsed;
}

// The bound a line at the root shows: that of its score against the root's window.
HashFlag shown_bound(const SearchPly& e, int score) {
    return score >= e.beta ? HASH_LOWER : (score <= e.alpha ? HASH_UPPER : HASH_EXACT);
}

// Whether the root's line (its moves, score and bound at this depth) is the one told last.
bool shown_already(const SearchWorker& w, int score) {
    const RootState& r = root_state;
    const SearchPly& e = w.stack[0];
    const RootLine& s = r.shown;
    if (r.shown_depth != r.search_depth || s.score != score || s.bound != shown_bound(e, score) ||
        s.pv_length != e.pv_length)
        return false;
    for (int i = 0; i < e.pv_length && i < STACK_SIZE; i++)
        if (s.pv[i] != e.pv[i]) return false;
    return true;
}
}  // namespace

void report_root_line(SearchWorker& w, int score) {
    if (!search_hooks.thinking || root_state.multipv != 1 || shown_already(w, score)) return;
    RootState& r = root_state_rw();
    const SearchPly& e = w.stack[0];
    r.shown_depth = r.search_depth;
    r.shown.score = score;
    r.shown.bound = shown_bound(e, score);
    r.shown.pv_length = e.pv_length < STACK_SIZE ? e.pv_length : STACK_SIZE;
    for (int i = 0; i < r.shown.pv_length; i++) r.shown.pv[i] = e.pv[i];
    search_hooks.thinking(w, score);
}

void poll_search(SearchWorker& w) {
    const int64_t elapsed = retune_poll_interval(w);
    if (search_hooks.serve_input) search_hooks.serve_input();
    if (limits.abort_search || limits.infinite) return;
    if (time_is_up(AT_POLL, elapsed, root.normal_budget, limits.max_time, root.fail_low_count)) request_stop();
}

void reset_search_state() {
    begin_limits(SearchLimits());
    limits.abort_search = false;
    limits.quit = false;
    root.search_depth = 1;
    root.search_start_time = 0;
    root.root_score = 0;
    root.fail_low_count = 0;
    root.root_egbb = false;
    root.egbb_ply_limit = 0;
    root.poll_interval = 5000;
    root.easy_move = EasyMove();
    root.multipv = 1;
    root.pv_index = 0;
    root.line_count = 0;
    root.shown_depth = 0;
    // what the threads learnt: the history tables and the main block's killers
    clear_history();
    for (SearchPly& e : worker_pool[0].stack) e.killer1 = e.killer2 = 0;
}
