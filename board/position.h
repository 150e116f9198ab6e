// The Position: 0x88 mailbox with guard entries, per-square list nodes,
// piece lists, bitboards, hash keys and the history of made moves.
#pragma once
#include "board/move_list.h"
#include "board/tables.h"
#include "board/types.h"

// One node per 0x88 index; nodes travel with the men (make_move swaps them).
struct ListNode {
    int square;
    ListNode* prev;
    ListNode* next;
};

// The check a move gives (PlyState::checks): bit 0 the moved man checks; 2
// and more another man checks too or instead (a slider it uncovers, or the
// rook of a castling move), standing on discover_sq; 4 and more a second
// such man besides the first (the first is then found from the move's
// from-square, the second on discover_sq).
enum CheckKind {
    CHECK_NONE = 0,
    CHECK_DIRECT = 1,
    CHECK_UNCOVERED = 2,
    CHECK_DIRECT_AND_UNCOVERED = 3,
    CHECK_TWO_UNCOVERED = 4,
};

struct PlyState {
    Move move;
    int castle;
    int epsquare;
    int fifty;
    int checks;       // a CheckKind
    int discover_sq;  // square of the other checker when checks >= CHECK_UNCOVERED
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
// The standard start position.
extern const char* const start_fen;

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
    // The square of the rook that castles with each right (castle_index:
    // K, Q, k, q); set up once per game, the standard corners when a right
    // is absent. castle_lost[s]: the rights a move from or to s takes away
    // (the king's square and the castling rooks' squares).
    int castle_rook[4];
    uint8_t castle_lost[128];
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
    PlyState history[HISTORY_SIZE];
    ListNode node_storage[128];

    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;
    Position();
    // In memory known to be zero (fresh pages): the large arrays are left
    // alone, so that their pages are faulted in only when used.
    struct ZeroedMemory {};
    explicit Position(ZeroedMemory);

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
    void copy_from(const Position& src);

    // attacks and legality
    int attacked(int colour, int sq) const;
    int blocked(int from, int to) const;
    int pin_direction(int sq, int colour) const;
    int leaves_king_attacked(Move m) const;
    int is_pseudo_legal(Move m) const;
    int gives_check(Move m, int* discover_sq) const;  // a CheckKind
    // The side to move may castle on that wing now (rights, empty and safe squares).
    bool castling_allowed(int wing) const;
    // Every castling rook of a right held stands in its corner (the kings
    // then stand on the e-file): castling is that of standard chess.
    bool standard_castling() const;

    // make and unmake
    void make_move(Move m);
    void unmake_move();
    void make_null();
    void unmake_null();

    // generators: append to the list
    void gen_captures(MoveList& out) const;
    void gen_quiets(MoveList& out) const;
    void gen_all(MoveList& out) const;
    void gen_checks(MoveList& out) const;
    void gen_evasions(MoveList& out) const;

    // debug: compares every derived field with a fresh recomputation
    bool consistent(const char** what) const;

  private:
    void set_castle_lost();
    int castle_check(Move m, int* discover_sq) const;
    void castle_men(int kf, int kt, int rf, int rt);
    void uncastle_men(int kf, int kt, int rf, int rt);
    void list_unlink(int code, ListNode* node);
    void list_push_front(int code, ListNode* node);
    void list_reinsert(int code, ListNode* node, ListNode* saved_prev);
    void move_node(int a, int b);
};
