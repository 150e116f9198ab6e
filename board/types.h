// Shared words of the engine: piece codes, squares, the Move word, ScorePair.
#pragma once
#include <cstdint>

typedef uint32_t Move;
typedef uint64_t Bitboard;

enum PieceCode {
    EMPTY = 0,
    WKING = 1, WQUEEN, WROOK, WBISHOP, WKNIGHT, WPAWN,
    BKING = 7, BQUEEN, BROOK, BBISHOP, BKNIGHT, BPAWN,
    GUARD = 13
};
enum PieceType { KING = 1, QUEEN, ROOK, BISHOP, KNIGHT, PAWN };

extern const char piece_letters[];   // "_KQRBNPkqrbnpZ"
extern const int piece_type[16];
extern const int material_value[16];
extern const int attack_flag[16];
extern const int pawn_dir[2];

inline int piece_code(int side, int type) { return side * 6 + type; }
inline int piece_colour(int code) { return code > 6 ? 1 : 0; }

// 0x88 squares: rank * 16 + file.
inline int file_of(int sq) { return sq & 7; }
inline int rank_of(int sq) { return sq >> 4; }
inline int sq88(int rank, int file) { return rank * 16 + file; }
inline int to64(int sq) { return ((sq >> 4) << 3) | (sq & 7); }
inline int from64(int i) { return ((i >> 3) << 4) | (i & 7); }
inline bool on_board(int sq) { return (sq & 0x88) == 0; }

// Move word layout:
//   bits 0-7 from, 8-15 to, 16-19 piece, 20-23 captured, 24-27 promotion,
//   bit 28 en passant, bit 29 castling, bits 30-31 zero.
const Move MOVE_EP = 1u << 28;
const Move MOVE_CASTLE = 1u << 29;
inline int move_from(Move m) { return m & 0xFF; }
inline int move_to(Move m) { return (m >> 8) & 0xFF; }
inline int move_piece(Move m) { return (m >> 16) & 0xF; }
inline int move_captured(Move m) { return (m >> 20) & 0xF; }
inline int move_promotion(Move m) { return (m >> 24) & 0xF; }
inline bool move_is_ep(Move m) { return (m & MOVE_EP) != 0; }
inline bool move_is_castle(Move m) { return (m & MOVE_CASTLE) != 0; }
inline Move make_move_word(int from, int to, int piece, int captured, int promotion = 0, Move flags = 0) {
    return (Move)from | ((Move)to << 8) | ((Move)piece << 16) | ((Move)captured << 20) |
           ((Move)promotion << 24) | flags;
}

// Castling: rights bits K 1, Q 2, k 4, q 8 (K and k the wing toward the
// h-file). The move word is the king's move from its square to the g- or
// c-file, as in standard chess; which rook castles is the position's
// (castle_rook), so the word stays the same in Chess960, where the king may
// also stay where it is (from = to) or land on its rook's square.
enum CastleWing { KING_SIDE = 0, QUEEN_SIDE = 1 };
inline int castle_index(int side, int wing) { return 2 * side + wing; }
inline int castle_right(int side, int wing) { return 1 << castle_index(side, wing); }
inline int back_rank_square(int side, int file) { return side == 0 ? file : 0x70 + file; }
inline int castle_king_target(int side, int wing) { return back_rank_square(side, wing == KING_SIDE ? 6 : 2); }
inline int castle_rook_target(int side, int wing) { return back_rank_square(side, wing == KING_SIDE ? 5 : 3); }
inline int castle_wing(Move m) { return file_of(move_to(m)) == 6 ? KING_SIDE : QUEEN_SIDE; }
inline Move castle_move(int side, int wing, int king_sq) {
    return make_move_word(king_sq, castle_king_target(side, wing), piece_code(side, KING), 0, 0, MOVE_CASTLE);
}

// King steps between two squares (the larger of the file and rank distances).
inline int distance(int a, int b) {
    int df = file_of(a) - file_of(b), dr = rank_of(a) - rank_of(b);
    if (df < 0) df = -df;
    if (dr < 0) dr = -dr;
    return df > dr ? df : dr;
}

// A middle-game and an end-game value, each 16 bits and wrapping.
struct ScorePair {
    int16_t mid;
    int16_t end;
    void add(int m, int e) { mid = (int16_t)(mid + m); end = (int16_t)(end + e); }
    void sub(int m, int e) { mid = (int16_t)(mid - m); end = (int16_t)(end - e); }
};

// Search threads, each with its slot of per-thread tables.
const int MAX_THREADS = 256;

// Search score conventions.
const int INF_SCORE = 30000;
const int MATE_SCORE = 20000;
const int NO_BITBASE = 99999;
// Mate scores lose MATE_STEP per ply: a side checkmated at search ply p
// scores mated_score(p), and a mate found p plies from the root is worth
// mate_distance(p) less than a mate at the root.
const int MATE_STEP = 40;
inline int mate_distance(int ply) { return MATE_STEP * (ply + 1); }
inline int mated_score(int ply) { return mate_distance(ply) - MATE_SCORE; }
// Every score at least this far from zero is a mate: the longest bitbase
// mate (85 plies) plus the deepest search (70 plies) stays inside it, and no
// evaluation reaches it.
const int MATE_BOUND = MATE_SCORE - MATE_STEP * 160;
