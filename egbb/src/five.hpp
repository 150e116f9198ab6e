// The 5-men endings: three men besides the kings, all on one side or two
// against one. Their layout, indexing, values and scores, shared by the
// generator, the library and the checking tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.hpp"

namespace egbb {

constexpr int NTABLES5 = 110;

// A position's value in a 5-men table: win or loss for the side to move and
// the plies to the next capture, pawn move or mate (dtz), or a draw.
// The generator works in these codes; files store them through a symbol map.
constexpr uint16_t V_DRAW = 0;
constexpr uint16_t V_WIN = 0x4000;
constexpr uint16_t V_LOSS = 0x8000;
constexpr uint16_t V_DTZ = 0x3fff;
constexpr uint16_t V_ILLEGAL = 0xffff;
inline bool v_win(uint16_t v) { return v != V_ILLEGAL && (v & V_WIN); }
inline bool v_loss(uint16_t v) { return v != V_ILLEGAL && (v & V_LOSS); }

struct Table5 {
    char name[8];      // "kqrkr", "kppkp": white men after the first k
    int nw, nb;        // men of each side besides the kings
    int type[3];       // index order: white strongest first (Q R B N P), then black
    int colour[3];
    bool pawns;
    // Men in groups of identical ones, each stored as an unordered set.
    // Pawn groups come first in the index, then the king pair, then pieces.
    int npawn_groups, npiece_groups;
    int group_first[3], group_size[3];  // pawn groups, then piece groups
    uint32_t pawn_configs;  // pawn part of the index: pawn sets in level order
    uint32_t piece_range;   // piece part
    uint32_t nkp;           // king pairs
    uint64_t size;          // positions per side to move
    int ndeps5, ndeps4;
    int deps5[16];          // 5-men tables a promotion leads to
    int deps4[16];          // 3- and 4-men tables a capture leads to
    // Pawn sets sorted by level (most advanced first); raw pawn number to
    // its place, and where each level starts.
    uint32_t* pawn_place;   // raw -> place
    uint32_t* pawn_raw;     // place -> raw
    int nlevels;
    uint32_t level_first[20];  // place of each level's first pawn set; [nlevels] = pawn_configs
};

struct Core5 {
    Table5 tables[NTABLES5];
    uint32_t binom[65][4];        // binom[n][k] = C(n, k)
    uint8_t triple[41664][3];     // sets of 3 squares by their number
    Core5();
};
extern const Core5& core5();

// Table of a board with three men besides the kings, with the board put into
// table order (colours swapped when Black has the stronger set); NONE for
// any other material.
int normalize5(const Board& in, Board& out);

// Index of a valid board in table order, or NO_INDEX64.
constexpr uint64_t NO_INDEX64 = ~uint64_t(0);
uint64_t index5(const Table5& t, const Board& b);

// Board of an index; false when two men would share a square.
bool decode5(const Table5& t, uint64_t idx, int stm, Board& b);

// Indices of the boards one quiet move of a king or piece away from a board
// in table order, for the generator: as long as the symmetry that brings them
// into table order is the board's own (pawns: the white king on files a-d;
// pawnless: in a1-d1-d4 off the a1-h8 diagonal), only part of the index changes.
class NearIndex5 {
public:
    // b in table order, idx its index.
    void set(const Table5& t, const Board& b, uint64_t idx);
    // Index of nb, b after one quiet move or un-move of a king or a piece:
    // only the king pair or the moved man's group is numbered again where
    // the frame allows, else index5.
    uint64_t index_of(const Board& nb) const;

private:
    // nb is b with man i, not a pawn, moved
    uint64_t moved(const Board& nb, int i) const;
    // b with the king of side moved to s, or NO_INDEX64 when that leaves the frame
    uint64_t king_moved(int side, int s) const;

    const Core5* c_ = nullptr;
    const Table5* t_ = nullptr;
    const Board* b_ = nullptr;
    uint64_t idx_ = 0;
    int kp_ = 0;            // king pair of b
    bool usable_ = false;   // moved() applies
    int group_[3];          // group of each man
    uint32_t number_[3];    // each group's set number
    uint64_t mult_[3];      // its weight in the index
};

// Table and place in its body (both sides to move) of a valid 5-men board.
bool locate5(const Board& b, int& table, uint64_t& at);

// Pawn level of a board: each pawn counts the ranks it has advanced.
int pawn_level(const Board& b);

int find_table5(const char* name);

// Engine score of a value. Wins and losses are not mates (but a side
// checkmated now is): they rank by the pawns still to advance and then by
// dtz, so that every capture, pawn move or shorter dtz scores higher for the
// winner, all below the 3- and 4-men mate scores.
constexpr int SCORE5_BASE = 11800;
constexpr int SCORE5_STEP = 256;  // per pawn step still to go
int score5(uint16_t v, const Board& b);

// ---- files ---------------------------------------------------------------

// A 5-men file: the header, the symbol map (nsym 16-bit values), the block
// index (nblocks entries), then the compressed blocks. Numbers are little-endian.
struct File5Header {
    char magic[8];         // "QEGB5DZ", version byte last
    char name[8];
    uint64_t size;         // positions per side to move
    uint32_t nsym;         // symbols in the map
    uint32_t sym_bytes;    // 1 or 2 bytes per position in a block
    uint32_t block_positions;
    uint32_t nblocks;
    uint64_t data_bytes;   // compressed blocks in all
    uint32_t max_dtz;
    uint32_t reserved;
    uint64_t checksum;     // of the symbol map and the index
};
static_assert(sizeof(File5Header) == 64, "header layout");
struct Block5 {
    uint64_t offset;       // from the start of the blocks
    uint32_t bytes;        // compressed
    uint32_t crc;          // crc32 of the decompressed block
};
static_assert(sizeof(Block5) == 16, "index layout");
constexpr int FILE5_VERSION = 1;
extern const char FILE5_MAGIC[8];
constexpr uint32_t BLOCK5_BYTES = 32768;

}  // namespace egbb
