// Checks the library against an EPD list of 3- and 4-men positions with
// their distance to mate ("dm N": mate in N moves, negative when the side to
// move is mated, 0 a draw).
//
// The library knows nothing of en passant. When the EPD gives an en-passant
// square and the capture is legal, the position is scored by looking one move
// ahead over every legal move, the capture included (ref::score).
//
//   egbb_epd_dm LIBRARY FOLDER EPD_FILE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "checks.hpp"
#include "library.hpp"

namespace {

int dm_of_score(int v) {
    int plies;
    if (!ref::decode_score(v, plies)) return 0;
    return v > 0 ? (plies + 1) / 2 : -(plies / 2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: egbb_epd_dm LIBRARY FOLDER EPD_FILE\n");
        return 2;
    }
    Library lib;
    if (!lib.open(argv[1])) return 1;
    std::string folder = argv[2];
    lib.load(&folder[0], 1 << 20, 1);
    std::ifstream in(argv[3]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    Checks check;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t at = line.find(" dm ");
        ref::Pos p;
        if (at == std::string::npos || !ref::parse_fen(line.c_str(), p)) {
            check(false, ("unreadable line: " + line).c_str());
            continue;
        }
        int want = std::atoi(line.c_str() + at + 4);
        int v = ref::score(lib.probe, p);
        int got = dm_of_score(v);
        std::printf("%-48s library %6d = dm %3d\n", line.c_str(), v, got);
        check(v != 99999 && got == want, line.c_str());
    }
    return check.finish();
}
