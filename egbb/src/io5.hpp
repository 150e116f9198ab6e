// Reading and writing 5-men files: a symbol map and compressed blocks with
// an index, so that a probe decompresses one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "five.hpp"
#include "io.hpp"
#include "pool.hpp"

namespace egbb {

bool table5_path(char* out, size_t cap, const char* dir, int table);

// Writes the values of both sides to move (2 * size codes; V_ILLEGAL where
// the position does not exist) through a temporary name, the blocks
// compressed by the loops of par.
bool write_table5(const char* file, int table, const uint16_t* val, uint32_t max_dtz, const ParallelFor& par,
                  uint64_t* bytes_written);

// An opened, checked 5-men file: header, symbol map and index in memory, the
// blocks read on demand with pread.
struct File5 {
    int fd = -1;
    File5Header h{};
    std::vector<uint16_t> sym;
    std::vector<Block5> index;
    uint64_t data_start = 0;
    // Checks the header, the map, the index and the file's size.
    FileFault open(const char* file, int table);
    void close();
    uint64_t block_positions() const { return h.block_positions; }
    // Decompresses block k into out (BLOCK5_BYTES); false when it cannot be
    // read or fails its checksum.
    bool read_block(uint32_t k, uint8_t* out, FileFault& fault) const;
    uint16_t code(const uint8_t* block, uint32_t i) const {
        uint32_t s = h.sym_bytes == 1 ? block[i] : uint32_t(block[2 * i] | block[2 * i + 1] << 8);
        return s < sym.size() ? sym[s] : V_ILLEGAL;
    }
};

// Every value of a file as 2 bits a position: 0 draw, 1 win, 2 loss for the
// side to move, 3 no position. Null and the fault when the file is not usable.
struct Wdl5 {
    std::vector<uint8_t> bits;
    int table = NONE;
    int get(uint64_t at) const { return bits[at >> 2] >> ((at & 3) * 2) & 3; }
};
FileFault read_wdl5(const char* file, int table, Wdl5& out, const ParallelFor& par);
FileFault read_wdl5(const char* file, int table, Wdl5& out, int threads);

// Every value of a file (both sides to move; positions that do not exist
// hold a neighbour's value).
FileFault read_codes5(const char* file, int table, std::vector<uint16_t>& out, int threads);

}  // namespace egbb
