// Decoding of one raw LZMA2 stream (no container, as the 5-men blocks are
// written) into a buffer, and the CRC-32 the blocks are checked with, for
// builds that have no liblzma (Windows, the static ARM library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace egbb {

// Decodes in[0, in_len) into out (at most out_cap bytes). True only when the
// stream ends with its end mark on the last input byte and every reference
// stays inside what was decoded; *out_len gets the decoded length. Damaged
// input never reads or writes outside the two buffers.
bool lzma2_decode(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_cap, size_t* out_len);

// CRC-32 (the reflected 0xEDB88320 polynomial), continued from crc.
uint32_t block_crc32(const uint8_t* data, size_t len, uint32_t crc = 0);

}  // namespace egbb
