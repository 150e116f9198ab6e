// The generator's short cut to the indices of neighbouring positions, against
// the full index5, over sampled positions of every 5-men ending: every quiet
// king or piece move and every un-move (kings into and out of the frame, the
// a1-h8 diagonal, groups of identical men). Also checks what lets the builds
// of endings with pawns skip sorting out repeated successors: there no two
// quiet moves, nor two un-moves, reach positions of the same index.
//   egbb_near_index [SAMPLES_PER_SIDE]

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "checks.hpp"
#include "five.hpp"

namespace {

bool is_quiet(const egbb::Board& b, const egbb::Board& nb, bool conv) {
    if (conv) return false;
    for (int i = 0; i < b.n; i++)
        if (b.type[i] == egbb::PAWN && nb.sq[i] != b.sq[i]) return false;
    return true;
}

// Distinct count of v, which it sorts.
size_t distinct(std::vector<uint64_t>& v) {
    std::sort(v.begin(), v.end());
    return size_t(std::unique(v.begin(), v.end()) - v.begin());
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    const egbb::Core5& c5 = egbb::core5();
    Checks check;
    std::mt19937_64 rng(32);
    long compared = 0, diagonal = 0;
    for (int id = 0; id < egbb::NTABLES5; id++) {
        const egbb::Table5& t = c5.tables[id];
        long wrong = 0, repeated = 0, tried = 0;
        for (int stm = 0; stm < 2; stm++)
            for (int got = 0; got < samples;) {
                const uint64_t idx = rng() % t.size;
                egbb::Board b;
                if (!egbb::decode5(t, idx, stm, b) || !egbb::board_valid(b) || egbb::index5(t, b) != idx) continue;
                got++;
                tried++;
                if (!t.pawns && egbb::on_diagonal(b.king[0])) diagonal++;
                egbb::NearIndex5 near;
                near.set(t, b, idx);
                std::vector<uint64_t> succ, pred;
                egbb::for_each_move(b, [&](const egbb::Board& nb, bool conv) {
                    if (!is_quiet(b, nb, conv)) return true;
                    const uint64_t i = near.index_of(nb);
                    wrong += i != egbb::index5(t, nb);
                    succ.push_back(i);
                    compared++;
                    return true;
                });
                egbb::for_each_unmove<false>(b, [&](const egbb::Board& q) {
                    const uint64_t i = near.index_of(q);
                    wrong += i != egbb::index5(t, q);
                    pred.push_back(i);
                    compared++;
                });
                if (t.pawns) {
                    const size_t ns = succ.size(), np = pred.size();
                    repeated += distinct(succ) != ns || distinct(pred) != np;
                }
            }
        const std::string name = t.name;
        check(tried == 2L * samples, (name + ": positions sampled").c_str());
        check(wrong == 0, (name + ": an index of a neighbour differs from index5").c_str());
        check(repeated == 0, (name + ": two moves with pawns reach the same index").c_str());
    }
    // the sample must reach the cases the short cut treats apart
    check(diagonal > 0, "white king on the diagonal sampled");
    std::printf("%ld neighbours compared\n", compared);
    return check.finish();
}
