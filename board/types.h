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

// A middle-game and an end-game value, each 16 bits and wrapping.
struct ScorePair {
    int16_t mid;
    int16_t end;
    void add(int m, int e) { mid = (int16_t)(mid + m); end = (int16_t)(end + e); }
    void sub(int m, int e) { mid = (int16_t)(mid - m); end = (int16_t)(end - e); }
};

// Search score conventions.
const int INF_SCORE = 30000;
const int MATE_SCORE = 20000;
const int NO_BITBASE = 99999;
inline int mated_score(int ply) { return 40 * (ply + 1) - MATE_SCORE; }
// Every score at least this far from zero is a mate: the longest bitbase
// mate (85 plies) plus the deepest search (70 plies) stays inside it, and no
// evaluation reaches it.
const int MATE_BOUND = MATE_SCORE - 40 * 160;
