// Compares every position of KQK, KRK, KBK, KNK and KPK, with either colour
// holding the man and either side to move, and every position a capture en
// passant leads to from king and pawn against king and pawn, against the
// Gaviota tablebases shipped by Debian (libgaviotatb-dev, gaviotatb).
//
// Gaviota gives the number of plies to mate and which side mates; this
// library answers 20000 - 40 * plies to the side that mates and the negative
// to the side that is mated, so the two must agree exactly once that mapping
// is applied. Positions this library calls illegal are not compared here.
//
//   egbb_gaviota_compare LIBRARY FOLDER GTB_FOLDER

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtb-probe.h>

#include "checks.hpp"
#include "library.hpp"

namespace {

const int SKIP = 77;

int gaviota_score(const ref::Pos& p, bool& ok) {
    unsigned wsq[4], bsq[4];
    unsigned char wpc[4], bpc[4];
    int nw = 0, nb = 0;
    static const unsigned char kinds[7] = {tb_NOPIECE, tb_KING, tb_QUEEN, tb_ROOK, tb_BISHOP, tb_KNIGHT, tb_PAWN};
    for (int s = 0; s < 64; s++) {
        int c = p.sq[s];
        if (c == ref::EMPTY) continue;
        if (ref::colour(c) == 0) { wsq[nw] = unsigned(s); wpc[nw++] = kinds[ref::kind(c)]; }
        else { bsq[nb] = unsigned(s); bpc[nb++] = kinds[ref::kind(c)]; }
    }
    wsq[nw] = bsq[nb] = tb_NOSQUARE;
    wpc[nw] = bpc[nb] = tb_NOPIECE;
    unsigned info = 0, plies = 0;
    ok = tb_probe_hard(unsigned(p.stm), tb_NOSQUARE, tb_NOCASTLE, wsq, bsq, wpc, bpc, &info, &plies) != 0;
    if (!ok) return 0;
    if (info == tb_DRAW) return 0;
    if (info != tb_WMATE && info != tb_BMATE) { ok = false; return 0; }
    bool mover_mates = (info == tb_WMATE) == (p.stm == 0);
    int v = 20000 - 40 * int(plies);
    return mover_mates ? v : -v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: egbb_gaviota_compare LIBRARY FOLDER GTB_FOLDER\n");
        return 2;
    }
    std::string probe_dir = argv[3];
    std::string kqk = probe_dir + "/kqk.gtb.cp4";
    if (FILE* f = std::fopen(kqk.c_str(), "rb")) {
        std::fclose(f);
    } else {
        std::printf("SKIPPED: no 3-men Gaviota files in %s (install the gaviotatb package)\n", argv[3]);
        return SKIP;
    }
    const char** paths = tbpaths_init();
    paths = tbpaths_add(paths, argv[3]);
    tb_init(0, tb_CP4, paths);
    tbcache_init(16 * 1024 * 1024, 0);
    if (!(tb_availability() & 2)) {
        std::printf("SKIPPED: Gaviota finds no complete 3-men set in %s\n", argv[3]);
        return SKIP;
    }

    Library lib;
    if (!lib.open(argv[1])) return 1;
    std::string folder = argv[2];
    lib.load(&folder[0], 1 << 20, 1);

    Checks check;
    const char* names = "QRBNP";
    for (int k = ref::QUEEN; k <= ref::PAWN; k++)
        for (int side = 0; side < 2; side++) {
            long compared = 0, wins = 0, draws = 0, losses = 0, mismatches = 0, unanswered = 0;
            for (int wk = 0; wk < 64; wk++)
                for (int bk = 0; bk < 64; bk++)
                    for (int s = 0; s < 64; s++)
                        for (int stm = 0; stm < 2; stm++) {
                            if (wk == bk || s == wk || s == bk) continue;
                            ref::Pos p;
                            p.sq[wk] = ref::KING;
                            p.sq[bk] = ref::KING + 6;
                            p.sq[s] = (signed char)ref::make(k, side);
                            p.stm = stm;
                            if (!ref::legal(p)) continue;
                            bool ok;
                            int want = gaviota_score(p, ok);
                            int got = ref::probe(lib.probe, p);
                            if (!ok) { unanswered++; continue; }
                            compared++;
                            (want > 0 ? wins : want < 0 ? losses : draws)++;
                            if (got != want && mismatches++ < 5)
                                std::printf("  %s: library %d, Gaviota %d\n", ref::to_fen(p).c_str(), got, want);
                        }
            char what[400];
            std::snprintf(what, sizeof what, "K%sK%s: %ld positions (%ld won, %ld drawn, %ld lost for the side to move), "
                          "%ld differ, %ld without a Gaviota answer",
                          side ? "" : std::string(1, names[k - ref::QUEEN]).c_str(),
                          side ? std::string(1, names[k - ref::QUEEN]).c_str() : "",
                          compared, wins, draws, losses, mismatches, unanswered);
            std::printf("%s\n", what);
            check(compared > 0 && mismatches == 0 && unanswered == 0, what);
        }

    // Every capture en passant in king and pawn against king and pawn leads
    // to a 3-men position, where Gaviota can tell. (Debian's package holds
    // no 4-men tables.)
    {
        long compared = 0, mismatches = 0, unanswered = 0;
        std::vector<ref::Pos> next;
        for (int stm = 0; stm < 2; stm++)
            for (int wk = 0; wk < 64; wk++)
                for (int bk = 0; bk < 64; bk++)
                    for (int file = 0; file < 8; file++)
                        for (int side = -1; side <= 1; side += 2) {
                            // the pawn of the side not to move has just made its double step
                            const int rank = stm == 0 ? 4 : 3, moved = rank * 8 + file;
                            if (file + side < 0 || file + side > 7) continue;
                            const int taker = moved + side, behind = stm == 0 ? 8 : -8;
                            ref::Pos p;
                            int squares[4] = {wk, bk, moved, taker};
                            bool clash = false;
                            for (int a = 0; a < 4; a++)
                                for (int b = a + 1; b < 4; b++) clash = clash || squares[a] == squares[b];
                            if (clash || wk == moved + behind || bk == moved + behind || wk == moved + 2 * behind ||
                                bk == moved + 2 * behind)
                                continue;
                            p.sq[wk] = ref::KING;
                            p.sq[bk] = ref::KING + 6;
                            p.sq[moved] = (signed char)ref::make(ref::PAWN, stm ^ 1);
                            p.sq[taker] = (signed char)ref::make(ref::PAWN, stm);
                            p.stm = stm;
                            p.ep = moved + behind;
                            if (!ref::legal(p)) continue;
                            ref::successors(p, next);
                            for (const ref::Pos& n : next) {
                                if (n.sq[p.ep] == ref::EMPTY || n.sq[moved] != ref::EMPTY) continue;
                                bool ok;
                                int want = gaviota_score(n, ok);
                                if (!ok) { unanswered++; continue; }
                                compared++;
                                int got = ref::probe(lib.probe, n);
                                if (got != want && mismatches++ < 5)
                                    std::printf("  %s: library %d, Gaviota %d\n", ref::to_fen(n).c_str(), got, want);
                            }
                        }
        char what[400];
        std::snprintf(what, sizeof what, "KPKP captures en passant: %ld positions after the capture, %ld differ, "
                      "%ld without a Gaviota answer", compared, mismatches, unanswered);
        std::printf("%s\n", what);
        check(compared > 0 && mismatches == 0 && unanswered == 0, what);
    }
    tb_done();
    return check.finish();
}
