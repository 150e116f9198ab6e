#include "search/search_state.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/threads.h"
#include "search/worker.h"

namespace {
SearchLimits limits;
RootState root;
}  // namespace

const SearchLimits& search_limits = limits;
const RootState& root_state = root;
SearchHooks search_hooks;
#ifdef QUORLEN_NODE_AUDIT
std::atomic<uint64_t> audit_nodes{0};
#endif

SearchLimits& search_limits_rw() { return limits; }
RootState& root_state_rw() { return root; }

void request_stop() { limits.abort_search = true; }

void request_quit() {
    limits.quit = true;
    limits.abort_search = true;
}

void clear_stop_request() { limits.abort_search = false; }

void set_depth_limit(int plies) { limits.sd = plies; }

void set_budgets(const Budgets& b) {
    limits.search_time = b.normal;
    limits.max_time = b.hard;
    root.normal_budget = applied_normal_budget(b.normal, root.easy_move);
}

void set_pondering(bool on) { limits.pondering = on; }
void set_infinite(bool on) { limits.infinite = on; }
void set_nps(int nodes_per_second) { limits.nps = nodes_per_second; }
void set_node_limit(uint64_t nodes) { limits.node_limit = nodes; }
void set_multipv(int lines) { limits.multipv = lines < 1 ? 1 : (lines > MAX_MULTIPV ? MAX_MULTIPV : lines); }
void set_poll_interval(int nodes) { root.poll_interval = nodes; }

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

void reset_search_state() {
    limits.sd = MAX_SEARCH_DEPTH;
    limits.search_time = 0;
    limits.max_time = 0;
    limits.infinite = 0;
    limits.pondering = 0;
    limits.abort_search = false;
    limits.quit = false;
    limits.nps = 0;
    limits.node_limit = 0;
    limits.multipv = 1;
    root.search_depth = 1;
    root.search_start_time = 0;
    root.root_score = 0;
    root.fail_low_count = 0;
    root.root_egbb = false;
    root.egbb_ply_limit = 0;
    root.poll_interval = 5000;
    root.normal_budget = 0;
    root.easy_move = EasyMove();
    root.multipv = 1;
    root.pv_index = 0;
    root.line_count = 0;
    // what the threads learnt: the history tables and the main block's killers
    clear_history();
    for (SearchPly& e : worker_pool[0].stack) e.killer1 = e.killer2 = 0;
}
