// One stored training position: 32 bytes, little-endian (see README-datagen.md).
#pragma once
#include <cstdint>

// Bit of DataRecord::info beside the result: the game started from a Chess960 position.
const uint8_t DATA_INFO_960 = 4;

struct DataRecord {
    uint64_t occupancy;  // bit i: a man on square i (a1 = 0, b1 = 1, ..., h8 = 63)
    uint8_t pieces[16];  // the men in square order, 4 bits each (low half first): piece codes 1-12
    int16_t score;       // the search's score in centipawns, for the side to move
    uint8_t side;        // side to move: 0 White, 1 Black
    uint8_t info;        // bits 0-1: the game's result for White (0 loss, 1 draw, 2 win); DATA_INFO_960
    uint32_t game;       // the game's number within its chunk
};
static_assert(sizeof(DataRecord) == 32, "DataRecord is 32 bytes");
