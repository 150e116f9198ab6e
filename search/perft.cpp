#include "search/perft.h"
#include "search/move_order.h"
#include "search/worker.h"

uint64_t perft(SearchWorker& w, int depth, bool (*keep_going)(), void (*progress)()) {
    const int start_ply = w.ply;
    w.nodes = 0;
    uint32_t made = 0;
    w.cur->depth = depth;
    w.cur->gen_stage = STAGE_NONE;
    w.cur->hash_move = 0;
    w.cur->killer1 = w.cur->killer2 = 0;
    for (;;) {
        Move m = pick_move(w, w.slot);
        if (m) {
            if (keep_going && (++made & 0xFFFF) == 0 && !keep_going()) {
                while (w.ply > start_ply) w.unmake_search();
                return w.nodes;
            }
            int d = w.cur->depth;
            w.make_search(m);
            SearchPly& child = *w.cur;
            child.depth = d - 1;
            child.gen_stage = STAGE_NONE;
            child.hash_move = 0;
            child.killer1 = child.killer2 = 0;
            if (child.depth <= 0) {
                w.nodes++;
                w.unmake_search();
            } else if (w.ply > 68) {
                w.unmake_search();
            } else if (w.ply == start_ply + 1 && progress) {
                progress();
            }
            continue;
        }
        if (w.ply == start_ply) return w.nodes;
        w.unmake_search();
    }
}
