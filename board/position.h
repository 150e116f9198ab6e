// The Position: 0x88 mailbox with guard entries, per-square list nodes,
// piece lists, bitboards, hash keys and the history of made moves.
#pragma once
#include "board/tables.h"
#include "board/types.h"

struct SearchPly;

// One node per 0x88 index; nodes travel with the men (make_move swaps them).
struct ListNode {
    int square;
    ListNode* prev;
    ListNode* next;
};

struct PlyState {
    Move move;
    int castle;
    int epsquare;
    int fifty;
    int checks;       // 0 none, bit 0 direct, >= 2 another (uncovered) checker
    int discover_sq;  // square of that other checker when checks >= 2
    ListNode* cap_prev;
    ListNode* promo_prev;
    Bitboard pieces_bb[2];
    Bitboard pawns_bb[2];
    uint64_t hkey;
    uint64_t pawn_hkey;
    ScorePair psq_sum[2];
};

const int HISTORY_SIZE = 1000;
// The game refuses moves beyond this ply so that a search (69 plies deep
// at most) can never run past the history.
const int MAX_GAME_HPLY = HISTORY_SIZE - 72;
const int STACK_SIZE = 70;

// What set-up found wrong with a text (error: rejected, position unchanged),
// and a full-move number too large for the history (counted from 1 instead).
struct SetupNote {
    const char* error = nullptr;
    int dropped_move_number = 0;
};

struct Position {
    int player;
    int opponent;
    int castle;
    int epsquare;
    int fifty;
    int board_storage[225];
    int* board;  // board_storage + 48, so board[-48..176] exist
    ListNode* square_node[128];
    ListNode* piece_list[15];
    int hply;
    int setup_hply;
    int ply;
    int split_ply;
    ScorePair psq_sum[2];
    int pawn_count[2];
    int piece_material[2];
    int man_count[15];
    int all_man_count;
    Bitboard pieces_bb[2];
    Bitboard pawns_bb[2];
    uint64_t hkey;
    uint64_t pawn_hkey;
    SearchPly* cur;
    PlyState history[HISTORY_SIZE];
    ListNode node_storage[128];

    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;
    Position();

    bool side_in_check_opponent() const { return attacked(player, king_square(opponent)) != 0; }
    int king_square(int side) const { return piece_list[side * 6 + 1]->square; }
    // A set-up position has no PlyState of its own; there only the attack test answers.
    bool in_check() const { return hply > setup_hply ? history[hply - 1].checks != 0 : side_in_check(); }
    bool has_ply_state() const { return hply > setup_hply; }
    bool side_in_check() const { return attacked(opponent, king_square(player)) != 0; }

    // set-up
    bool set_fen(const char* text, SetupNote* note = nullptr);  // false: rejected, position unchanged
    void set_start();
    void recompute();
    void mirror();

    // attacks and legality
    int attacked(int colour, int sq) const;
    int blocked(int from, int to) const;
    int pin_direction(int sq, int colour) const;
    int leaves_king_attacked(Move m) const;
    int is_pseudo_legal(Move m) const;
    int gives_check(Move m, int* discover_sq) const;

    // make and unmake
    void make_move(Move m);
    void unmake_move();
    void make_null();
    void unmake_null();

    // generators (append to cur->moves)
    void gen_captures();
    void gen_quiets();
    void gen_all();
    void gen_checks();
    void gen_evasions();

    // debug: compares every derived field with a fresh recomputation
    bool consistent(const char** what) const;

    SearchPly* stack_base();  // entry 0 of the owning worker's stack

  private:
    void list_unlink(int code, ListNode* node);
    void list_push_front(int code, ListNode* node);
    void list_reinsert(int code, ListNode* node, ListNode* saved_prev);
    void move_node(int a, int b);
    void add_pawn_pushes(int from, int to);
};

// Copies of the set-up FEN text and the book/time flags that set-up publishes.
extern char setup_fen[256];
extern int book_hply;
extern bool fresh_position;
