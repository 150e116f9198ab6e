// The 5-men generator: distance to the next capture, pawn move or mate by
// retrograde analysis, one pawn level at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io5.hpp"
#include "pool.hpp"

namespace egbb {

struct Build5Result {
    uint32_t max_dtz = 0;
    uint64_t wins = 0, draws = 0, losses = 0;
    uint64_t file_bytes = 0;
};

// Builds table id into folder, its parallel loops run by par. tabs4 holds
// the 3- and 4-men bodies (null when absent), deps the 5-men tables a
// promotion leads to.
bool build_table5(int id, const char* folder, const ParallelFor& par, const uint8_t* const* tabs4,
                  const Wdl5* const* deps5, Build5Result& result, std::string& error);

// Bytes the build of table id holds at its peak, besides the 3- and 4-men tables.
uint64_t build5_memory(int id);

}  // namespace egbb
