#include "search/worker.h"
#include <cstring>

SearchWorker* worker_pool;
SearchWorker* game_position;

SearchWorker::SearchWorker() : stop(0) {
    memset(stack, 0, sizeof(stack));
    memset(&eval, 0, sizeof(eval));
    reset_counters();
    slot = 0;
    in_use = 0;
    master = nullptr;
    for (auto& w : workers) w = nullptr;
    worker_count = 0;
    cur = stack;
}

void SearchWorker::reset_counters() {
    nodes = qnodes = poll_mark = 0;
    eval.eval_count = eval.lazy_count = 0;
    splits = badsplits = egbb_probes = 0;
}

void create_workers() {
    worker_pool = new SearchWorker[WORKER_POOL_SIZE];
    game_position = new SearchWorker;
}

void copy_position(SearchWorker& dst, const SearchWorker& src) {
    for (int s = 0; s < 128; s++) {
        if (!on_board(s)) continue;
        dst.board[s] = src.board[s];
        ListNode* n = dst.square_node[s];
        const ListNode* o = src.square_node[s];
        n->square = s;
        n->prev = o->prev ? dst.square_node[o->prev->square] : nullptr;
        n->next = o->next ? dst.square_node[o->next->square] : nullptr;
    }
    for (int c = 0; c < 15; c++)
        dst.piece_list[c] = src.piece_list[c] ? dst.square_node[src.piece_list[c]->square] : nullptr;
    dst.player = src.player;
    dst.opponent = src.opponent;
    dst.castle = src.castle;
    dst.epsquare = src.epsquare;
    dst.fifty = src.fifty;
    dst.hply = src.hply;
    dst.setup_hply = src.setup_hply;
    dst.ply = src.ply;
    dst.cur = dst.stack + src.ply;
    dst.hkey = src.hkey;
    dst.pawn_hkey = src.pawn_hkey;
    for (int i = 0; i < 2; i++) {
        dst.pieces_bb[i] = src.pieces_bb[i];
        dst.pawns_bb[i] = src.pawns_bb[i];
        dst.psq_sum[i] = src.psq_sum[i];
        dst.pawn_count[i] = src.pawn_count[i];
        dst.piece_material[i] = src.piece_material[i];
    }
    memcpy(dst.man_count, src.man_count, sizeof(dst.man_count));
    dst.all_man_count = src.all_man_count;
    memcpy(dst.history, src.history, sizeof(PlyState) * (src.hply + 1 < HISTORY_SIZE ? src.hply + 1 : HISTORY_SIZE));
    for (int i = 0; i < STACK_SIZE; i++) {
        dst.stack[i].killer1 = src.stack[i].killer1;
        dst.stack[i].killer2 = src.stack[i].killer2;
    }
    for (int i = 0; i <= src.ply && i < STACK_SIZE; i++) {
        SearchPly& d = dst.stack[i];
        const SearchPly& s = src.stack[i];
        d.current_move = s.current_move;
        d.count = s.count;
        d.best_score = s.best_score;
        d.best_move = s.best_move;
        d.hash_move = s.hash_move;
        d.extended = s.extended;
        d.reduction = s.reduction;
        d.hash_result = s.hash_result;
        d.alpha = s.alpha;
        d.beta = s.beta;
        d.node_type = s.node_type;
        d.child_node_type = s.child_node_type;
        d.depth = s.depth;
        d.hash_flag = s.hash_flag;
        d.null_move_allowed = s.null_move_allowed;
        d.phase = s.phase;
        d.eval_score = s.eval_score;
        d.lazy_score = s.lazy_score;
        d.eval_flags = s.eval_flags;
    }
}
