// The board tests' common checks: a snapshot of every field of a position,
// and an independent oracle of the legal moves over random walks that
// checks the generators, legality, make/unmake, keys, checks and the picker.
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>
#include <vector>
#include "engine_setup.h"
#include "board/rules.h"
#include "search/move_order.h"

namespace board_test {
inline int sq(const char* t) { return (t[1] - '1') * 16 + (t[0] - 'a'); }

struct Snapshot {
    std::vector<int> board;
    std::vector<std::vector<int>> lists;
    int player, castle, epsquare, fifty, hply, all;
    Bitboard pieces[2], pawns[2];
    uint64_t hkey, pawn_hkey;
    int16_t psq[4];
    int pawn_count[2], material[2], man_count[15];
    std::vector<int> castle_rook, castle_lost;
};

inline Snapshot snap(const Position& p) {
    Snapshot s;
    for (int i = -48; i < 177; i++) s.board.push_back(p.board[i]);
    for (int c = 0; c < 15; c++) {
        std::vector<int> l;
        for (const ListNode* n = p.piece_list[c]; n; n = n->next) l.push_back(n->square);
        s.lists.push_back(l);
    }
    s.player = p.player;
    s.castle = p.castle;
    s.epsquare = p.epsquare;
    s.fifty = p.fifty;
    s.hply = p.hply;
    s.all = p.all_man_count;
    for (int i = 0; i < 2; i++) {
        s.pieces[i] = p.pieces_bb[i];
        s.pawns[i] = p.pawns_bb[i];
        s.pawn_count[i] = p.pawn_count[i];
        s.material[i] = p.piece_material[i];
    }
    s.psq[0] = p.psq_sum[0].mid;
    s.psq[1] = p.psq_sum[0].end;
    s.psq[2] = p.psq_sum[1].mid;
    s.psq[3] = p.psq_sum[1].end;
    for (int c = 0; c < 15; c++) s.man_count[c] = p.man_count[c];
    s.hkey = p.hkey;
    s.pawn_hkey = p.pawn_hkey;
    s.castle_rook.assign(p.castle_rook, p.castle_rook + 4);
    s.castle_lost.assign(p.castle_lost, p.castle_lost + 128);
    return s;
}

inline bool same(const Snapshot& a, const Snapshot& b) {
    return a.board == b.board && a.lists == b.lists && a.player == b.player && a.castle == b.castle &&
           a.epsquare == b.epsquare && a.fifty == b.fifty && a.hply == b.hply && a.all == b.all &&
           a.pieces[0] == b.pieces[0] && a.pieces[1] == b.pieces[1] && a.pawns[0] == b.pawns[0] &&
           a.pawns[1] == b.pawns[1] && a.hkey == b.hkey && a.pawn_hkey == b.pawn_hkey &&
           std::equal(a.psq, a.psq + 4, b.psq) && a.pawn_count[0] == b.pawn_count[0] &&
           a.pawn_count[1] == b.pawn_count[1] && a.material[0] == b.material[0] && a.material[1] == b.material[1] &&
           std::equal(a.man_count, a.man_count + 15, b.man_count) && a.castle_rook == b.castle_rook &&
           a.castle_lost == b.castle_lost;
}

inline bool king_safe_after(SearchWorker& w, Move m) { return is_legal_after_make(w, m); }

// Every word that names a man of the side to move going somewhere, with any
// capture field, promotion and flag; kept when accepted and legal.
inline std::set<Move> oracle_legal(SearchWorker& w) {
    std::set<Move> legal;
    const int P = w.player;
    const int promos[5] = {0, P * 6 + QUEEN, P * 6 + ROOK, P * 6 + BISHOP, P * 6 + KNIGHT};
    const Move flags[3] = {0, MOVE_EP, MOVE_CASTLE};
    for (int f64 = 0; f64 < 64; f64++) {
        int from = from64(f64);
        int piece = w.board[from];
        if (piece == EMPTY || piece_colour(piece) != P) continue;
        for (int t64 = 0; t64 < 64; t64++) {
            int to = from64(t64);
            const int caps[3] = {0, w.board[to], (1 - P) * 6 + PAWN};
            for (int ci = 0; ci < 3; ci++)
                for (int pr : promos)
                    for (Move fl : flags) {
                        Move m = make_move_word(from, to, piece, caps[ci], pr, fl);
                        if (w.is_pseudo_legal(m) && king_safe_after(w, m)) legal.insert(m);
                    }
        }
    }
    return legal;
}

inline std::vector<Move> generated(SearchWorker& w, void (Position::*gen)(MoveList&) const) {
    MoveList list;
    list.count = 0;
    (w.*gen)(list);
    return std::vector<Move>(list.moves, list.moves + list.count);
}

inline bool gives_plain_check(SearchWorker& w, Move m) {
    w.make_move(m);
    bool check = w.attacked(w.opponent, w.king_square(w.player));
    w.unmake_move();
    return check;
}

struct WalkCounts {
    int positions = 0;
    int in_check = 0;
};

// Three walks from each start; at every position the generated moves must
// be the oracle's, and every legal move makes and unmakes bit for bit.
inline void random_walks(SearchWorker& w, const std::vector<const char*>& starts, std::mt19937& rng, WalkCounts& counts) {
    for (const char* fen : starts) {
        for (int walk = 0; walk < 3; walk++) {
            ASSERT_TRUE(w.set_fen(fen));
#ifdef QUORLEN_FAST_TESTS
            const int steps = 30;
#else
            const int steps = 80;
#endif
            for (int step = 0; step < steps; step++) {
                counts.positions++;
                std::set<Move> legal = oracle_legal(w);
                auto all = generated(w, &Position::gen_all);
                std::set<Move> all_set(all.begin(), all.end());
                ASSERT_EQ(all_set.size(), all.size()) << "duplicate generated move";
                std::set<Move> gen_legal;
                for (Move m : all) {
                    ASSERT_EQ(w.is_pseudo_legal(m), 1) << "generated word rejected";
                    if (king_safe_after(w, m)) gen_legal.insert(m);
                }
                if (gen_legal != legal) {
                    for (Move m : legal)
                        if (!gen_legal.count(m)) ADD_FAILURE() << "not generated: " << std::hex << m;
                    for (Move m : gen_legal)
                        if (!legal.count(m)) ADD_FAILURE() << "not in oracle: " << std::hex << m;
                    FAIL() << "position " << counts.positions;
                }
                if (w.in_check()) {
                    counts.in_check++;
                    if (w.has_ply_state()) {
                        std::set<Move> ev;
                        for (Move m : generated(w, &Position::gen_evasions))
                            if (king_safe_after(w, m)) ev.insert(m);
                        ASSERT_EQ(ev, legal) << "evasions";
                    }
                } else {
                    for (Move m : legal) EXPECT_EQ(w.leaves_king_attacked(m), 0);
                    auto checks = generated(w, &Position::gen_checks);
                    std::set<Move> check_set(checks.begin(), checks.end());
                    for (Move m : legal)
                        if (!move_captured(m) && !move_promotion(m) && !move_is_castle(m) && gives_plain_check(w, m)) {
                            ASSERT_TRUE(check_set.count(m)) << "missing quiet check";
                        }
                }
                // the picker hands out every legal move once
                w.cur->gen_stage = STAGE_NONE;
                w.cur->hash_move = legal.empty() ? 0 : *legal.begin();
                w.cur->killer1 = w.cur->killer2 = 0;
                std::multiset<Move> picked;
                for (Move m; (m = pick_move(w, w.slot)) != 0;) picked.insert(m);
                std::set<Move> picked_set(picked.begin(), picked.end());
                ASSERT_EQ(picked.size(), picked_set.size()) << "picker repeats a move";
                ASSERT_EQ(picked_set, legal) << "picker";
                if (legal.empty()) break;
                // make/unmake every legal move: bit-for-bit restore, derived fields, check kind
                Snapshot before = snap(w);
                for (Move m : legal) {
                    w.make_move(m);
                    const char* what = "";
                    ASSERT_TRUE(w.consistent(&what)) << what;
                    bool check = w.attacked(w.opponent, w.king_square(w.player));
                    ASSERT_EQ(check, w.history[w.hply - 1].checks != 0) << "gives_check";
                    w.unmake_move();
                    ASSERT_TRUE(same(before, snap(w)));
                }
                std::vector<Move> v(legal.begin(), legal.end());
                w.make_move(v[rng() % v.size()]);
            }
        }
    }
}
}  // namespace board_test
