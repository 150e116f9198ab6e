// Step orders of the generators (0x88 differences); the move picker breaks
// score ties by list position, so these orders are part of the behaviour.
#pragma once

namespace directions {
const int knight[8] = {18, -18, 33, -33, 14, -14, -31, 31};
const int bishop[4] = {17, -17, 15, -15};
const int rook[4] = {16, -16, 1, -1};
const int queen[8] = {17, -17, 15, -15, 16, -16, 1, -1};
}  // namespace directions
