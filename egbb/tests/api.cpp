// Drives the built library through dlopen, as the engine does: load types,
// paths, missing, damaged and truncated files, hostile arguments, argument
// order, and probes from 8 threads at once.
//
//   egbb_api LIBRARY FOLDER      (FOLDER holds the generated 3- and 4-men files)

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "checks.hpp"
#include "library.hpp"

namespace {

const int NA = 99999;

struct Args {
    int a[9];
};

int call(const Library& lib, const Args& x) {
    return lib.probe(x.a[0], x.a[1], x.a[2], x.a[3], x.a[4], x.a[5], x.a[6], x.a[7], x.a[8]);
}

bool copy_file(const std::string& from, const std::string& to, long keep = -1) {
    std::ifstream in(from, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    if (keep >= 0 && size_t(keep) < data.size()) data.resize(size_t(keep));
    std::ofstream out(to, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
    return bool(out);
}

void load(const Library& lib, std::string path, int type) { lib.load(&path[0], 4 << 20, type); }

// What is written to standard error from its construction to finish().
struct StderrCapture {
    FILE* file = std::tmpfile();
    int saved = -1;
    StderrCapture() {
        std::fflush(stderr);
        if (file) {
            saved = dup(2);
            dup2(fileno(file), 2);
        }
    }
    std::string finish() {
        std::string text;
        if (!file) return "(no capture)";
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
        std::fclose(file);
        file = nullptr;
        return text;
    }
};

// 8 threads probe list, each from its own starting point, `rounds` times
// over; how many answers were not the ones wanted.
long answers_differing(const Library& lib, const std::vector<Args>& list, const std::vector<int>& want, int rounds) {
    std::vector<long> wrong(8, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 8; t++)
        pool.emplace_back([&, t]() {
            for (int round = 0; round < rounds; round++)
                for (size_t k = 0; k < list.size(); k++) {
                    size_t i = (k + size_t(t) * 7919 + size_t(round) * 104729) % list.size();
                    if (call(lib, list[i]) != want[i]) wrong[size_t(t)]++;
                }
        });
    for (std::thread& th : pool) th.join();
    long total = 0;
    for (long w : wrong) total += w;
    return total;
}

// Squares: e1 = 4, e8 = 60, d1 = 3 and so on.
const Args KQK = {{0, 4, 60, 2, 3, 0, 0, 0, 0}};       // White Ke1 Qd1, Black Ke8, White to move
const Args KRK = {{1, 4, 60, 3, 0, 0, 0, 0, 0}};       // White Ke1 Ra1, Black Ke8, Black to move
const Args KRKN = {{0, 4, 60, 3, 0, 11, 50, 0, 0}};    // White Ke1 Ra1, Black Ke8 Nc7

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: egbb_api LIBRARY FOLDER\n");
        return 2;
    }
    Library lib;
    if (!lib.open(argv[1])) return 1;
    const std::string folder = argv[2];
    Checks check;
    char what[400];

    check(call(lib, KQK) == NA, "nothing loaded yet: no answer");
    load(lib, folder, 0);
    check(call(lib, KQK) == NA, "load type 0 loads nothing");

    Args bare = {{0, 4, 60, 0, 0, 0, 0, 0, 0}};
    check(call(lib, bare) == NA, "load type 0: not even bare kings are answered");

    load(lib, folder, 1);
    const int kqk = call(lib, KQK), krk = call(lib, KRK), krkn = call(lib, KRKN);
    check(call(lib, bare) == 0, "bare kings are a draw");
    int plies;
    check(ref::decode_score(kqk, plies) && kqk > 0, "KQK with the queen's side to move is a win");
    check(ref::decode_score(krk, plies) && krk < 0, "KRK with the lone king to move is a loss");
    check(krkn != NA, "KRKN is answered");

    // The same position however the men are passed, and across colours.
    {
        const int men[3][2] = {{3, 0}, {11, 50}, {0, 0}};
        const int perm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        for (const auto& o : perm) {
            Args x = {{0, 4, 60, men[o[0]][0], men[o[0]][1], men[o[1]][0], men[o[1]][1], men[o[2]][0], men[o[2]][1]}};
            std::snprintf(what, sizeof what, "KRKN with the men in order %d%d%d", o[0], o[1], o[2]);
            check(call(lib, x) == krkn, what);
        }
        // colours swapped and the board turned: Black Ke8 Ra8, White Ke1 Nc2, Black to move
        Args flipped = {{1, 60 ^ 56, 4 ^ 56, 9, 0 ^ 56, 5, 50 ^ 56, 0, 0}};
        check(call(lib, flipped) == krkn, "KNKR with colours swapped answers as KRKN");
        Args unused_square = {{0, 4, 60, 2, 3, 0, 17, 0, 42}};
        check(call(lib, unused_square) == kqk, "the square of an unused pair is ignored");
    }

    // Anything that is not a legal position with at most four men answers 99999.
    const struct { Args x; const char* why; } hostile[] = {
        {{{2, 4, 60, 2, 3, 0, 0, 0, 0}}, "player 2"},
        {{{-1, 4, 60, 2, 3, 0, 0, 0, 0}}, "player -1"},
        {{{INT_MIN, 4, 60, 2, 3, 0, 0, 0, 0}}, "player INT_MIN"},
        {{{0, -1, 60, 2, 3, 0, 0, 0, 0}}, "white king on square -1"},
        {{{0, 64, 60, 2, 3, 0, 0, 0, 0}}, "white king on square 64"},
        {{{0, INT_MAX, 60, 2, 3, 0, 0, 0, 0}}, "white king on square INT_MAX"},
        {{{0, 4, 64, 2, 3, 0, 0, 0, 0}}, "black king on square 64"},
        {{{0, 4, INT_MIN, 2, 3, 0, 0, 0, 0}}, "black king on square INT_MIN"},
        {{{0, 4, 60, 2, -1, 0, 0, 0, 0}}, "queen on square -1"},
        {{{0, 4, 60, 2, 64, 0, 0, 0, 0}}, "queen on square 64"},
        {{{0, 4, 60, 0, 0, 2, 1000, 0, 0}}, "queen on square 1000 in the second pair"},
        {{{0, 4, 60, 0, 0, 0, 0, 2, INT_MIN}}, "queen on square INT_MIN in the third pair"},
        {{{0, 4, 60, 1, 3, 0, 0, 0, 0}}, "piece code 1 (a king)"},
        {{{0, 4, 60, 7, 3, 0, 0, 0, 0}}, "piece code 7 (a king)"},
        {{{0, 4, 60, 13, 3, 0, 0, 0, 0}}, "piece code 13"},
        {{{0, 4, 60, -2, 3, 0, 0, 0, 0}}, "piece code -2"},
        {{{0, 4, 60, INT_MAX, 3, 0, 0, 0, 0}}, "piece code INT_MAX"},
        {{{0, 4, 60, 2, 4, 0, 0, 0, 0}}, "queen on the white king"},
        {{{0, 4, 60, 2, 60, 0, 0, 0, 0}}, "queen on the black king"},
        {{{0, 4, 4, 2, 3, 0, 0, 0, 0}}, "both kings on one square"},
        {{{0, 4, 60, 2, 3, 9, 3, 0, 0}}, "two men on one square"},
        {{{0, 4, 12, 2, 3, 0, 0, 0, 0}}, "kings side by side"},
        {{{0, 4, 60, 6, 0, 0, 0, 0, 0}}, "white pawn on a1"},
        {{{0, 4, 60, 6, 57, 0, 0, 0, 0}}, "white pawn on b8"},
        {{{0, 4, 60, 12, 7, 0, 0, 0, 0}}, "black pawn on h1"},
        {{{0, 4, 60, 12, 63, 0, 0, 0, 0}}, "black pawn on h8"},
        {{{0, 4, 60, 2, 36, 0, 0, 0, 0}}, "White to move, Black in check from Qe5"},
        {{{1, 4, 60, 9, 20, 0, 0, 0, 0}}, "Black to move, White in check from Qe3"},
        {{{0, 4, 60, 2, 3, 3, 0, 12, 48}}, "five men"},
    };
    for (const auto& h : hostile) {
        int v = call(lib, h.x);
        std::snprintf(what, sizeof what, "%s: answered %d", h.why, v);
        check(v == NA, what);
    }
    Args checked = {{0, 4, 60, 11, 21, 0, 0, 0, 0}};
    check(call(lib, checked) != NA, "White to move in check from the knight on f3 is a position");

    // Five-men positions stay unanswered whatever the load type.
    for (int type = 2; type <= 3; type++) {
        load(lib, folder, type);
        std::snprintf(what, sizeof what, "load type %d: four men answered, five not", type);
        Args five = {{0, 4, 60, 2, 3, 3, 0, 12, 52}};
        check(call(lib, KQK) == kqk && call(lib, five) == NA, what);
    }

    // Paths with or without the separator, and paths that lead nowhere.
    const std::string trimmed = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    for (const std::string& p : {trimmed, trimmed + "/", trimmed + "//"}) {
        load(lib, p, 1);
        std::snprintf(what, sizeof what, "path '%s'", p.c_str());
        check(call(lib, KQK) == kqk, what);
    }
    for (const std::string& p : {std::string(255, 'x'), std::string(300, '/'), std::string(10000, 'y') + "/", std::string("/nonexistent/egbb/")}) {
        load(lib, p, 1);
        std::snprintf(what, sizeof what, "path of %zu characters without files", p.size());
        check(call(lib, KQK) == NA, what);
    }

    // A folder with some files missing: they answer 99999, the others do.
    std::vector<std::string> folders;  // kept to the end, so that no file reuses another's inode
    auto temp_folder = [&]() {
        char tmpl[] = "/tmp/egbb_api_XXXXXX";
        const char* made = mkdtemp(tmpl);
        folders.push_back(made ? made : "");
        return folders.back();
    };
    {
        const std::string t = temp_folder();
        check(copy_file(folder + "/kqk.qbb", t + "/kqk.qbb"), "copy of kqk");
        load(lib, t, 1);
        check(call(lib, KQK) == kqk, "present file answers");
        check(call(lib, KRKN) == NA, "missing file means no answer");
        // a null path means the current folder
        char cwd[4096];
        if (check(getcwd(cwd, sizeof cwd) != nullptr && chdir(t.c_str()) == 0, "change folder")) {
            lib.load(nullptr, 0, 1);
            check(call(lib, KQK) == kqk && call(lib, KRKN) == NA, "null path reads the current folder");
            check(chdir(cwd) == 0, "change back");
        }
    }

    // Damaged files, each in a folder with an intact kqk. The damaged ending
    // answers 99999, with one line on standard error naming the file and the
    // fault; kqk goes on answering. Cutting a file short after loading, or
    // after its first probe, faults no probe: tables are read whole into
    // memory at their first probe.
    enum Harm { CUT, FLIP, VERSION, RENAME };
    enum When { BEFORE_LOAD, AFTER_LOAD, AFTER_FIRST_PROBE };
    const Args KNK = {{0, 4, 60, 5, 3, 0, 0, 0, 0}};
    const struct {
        const char* what;
        Harm harm;
        long at;  // length kept, or offset of the byte changed
        When when;
        bool answers;
        const char* said;  // what the line on standard error says, null for no line
    } damage[] = {
        {"one byte of the body flipped", FLIP, 32 + 40000, BEFORE_LOAD, false, "checksum mismatch"},
        {"the last byte flipped", FLIP, -1, BEFORE_LOAD, false, "checksum mismatch"},
        {"cut short before loading", CUT, 1000, BEFORE_LOAD, false, "truncated"},
        {"cut short after loading", CUT, 1000, AFTER_LOAD, false, "truncated"},
        {"cut to its header after loading", CUT, 32, AFTER_LOAD, false, "truncated"},
        {"cut short after its first probe", CUT, 1000, AFTER_FIRST_PROBE, true, nullptr},
        {"an older file version", VERSION, 7, BEFORE_LOAD, false, "another file version"},
        {"another ending's file", RENAME, 0, BEFORE_LOAD, false, "another ending"},
    };
    for (const auto& d : damage) {
        const std::string t = temp_folder();
        const std::string file = t + (d.harm == RENAME ? "/knk.qbb" : "/krk.qbb");
        const Args& probe = d.harm == RENAME ? KNK : KRK;
        const int intact = d.harm == RENAME ? NA : krk;
        check(copy_file(folder + "/kqk.qbb", t + "/kqk.qbb") &&
                  copy_file(folder + (d.harm == RENAME ? "/kbk.qbb" : "/krk.qbb"), file),
              "copies for a damaged file");
        auto harm = [&]() {
            if (d.harm == CUT) {
                check(truncate(file.c_str(), d.at) == 0, "truncate");
            } else if (d.harm != RENAME) {
                std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(0, std::ios::end);
                const long at = d.at < 0 ? long(f.tellg()) + d.at : d.at;
                char c;
                f.seekg(at);
                f.get(c);
                f.seekp(at);
                f.put(d.harm == VERSION ? char(1) : char(c ^ 0x10));
            }
        };
        StderrCapture err;
        if (d.when == BEFORE_LOAD) harm();
        load(lib, t, 1);
        if (d.when == AFTER_LOAD) harm();
        if (d.when == AFTER_FIRST_PROBE) {
            check(call(lib, probe) == intact, "first probe of an intact file");
            harm();
        }
        const int got = call(lib, probe);
        const std::string said = err.finish();
        std::snprintf(what, sizeof what, "%s: answered %d", d.what, got);
        check(got == (d.answers ? intact : NA), what);
        std::snprintf(what, sizeof what, "%s: kqk still answers", d.what);
        check(call(lib, KQK) == kqk, what);
        std::snprintf(what, sizeof what, "%s: standard error said '%s'", d.what, said.c_str());
        const bool one_line = said.find('\n') == said.size() - 1;
        check(d.said ? one_line && said.find(file) != std::string::npos && said.find(d.said) != std::string::npos
                     : said.empty(),
              what);
    }

    // The first probes of tables read anew, from 8 threads at once, get what
    // the tables already read answer.
    {
        const std::string t = temp_folder();
        const char* endings[] = {"kqk", "krk", "kpk", "kqkr", "kpkp"};
        bool ok = true;
        for (const char* e : endings) ok = ok && copy_file(folder + "/" + e + ".qbb", t + "/" + e + ".qbb");
        check(ok, "copies for the first probes");
        std::vector<Args> list;
        std::vector<int> want;
        std::mt19937 rng(777);
        for (int tries = 0; tries < 400000 && list.size() < 20000; tries++) {
            Args x = {{int(rng() % 2), int(rng() % 64), int(rng() % 64), 0, 0, 0, 0, 0, 0}};
            const int kind = int(rng() % 5);
            const int first[5] = {2, 3, 6, 2, 6}, second[5] = {0, 0, 0, 9, 12};
            x.a[3] = first[kind];
            x.a[4] = int(rng() % 64);
            x.a[5] = second[kind];
            x.a[6] = second[kind] ? int(rng() % 64) : 0;
            int v = call(lib, x);  // the folder already loaded and read
            if (v == NA) continue;
            list.push_back(x);
            want.push_back(v);
        }
        check(list.size() == 20000, "positions for the first probes");
        load(lib, t, 1);
        const long total = answers_differing(lib, list, want, 1);
        std::snprintf(what, sizeof what, "first probes from 8 threads: %ld answers differ", total);
        check(total == 0, what);
        load(lib, folder, 1);
    }
    for (const std::string& t : folders) {
        for (const char* e : {"kqk", "krk", "knk", "kpk", "kqkr", "kpkp"}) std::remove((t + "/" + e + ".qbb").c_str());
        rmdir(t.c_str());
    }

    // Loading the same files again reuses what was read of them (a 32-bit
    // process could not hold the whole set fifty times over).
    for (int i = 0; i < 50; i++) load(lib, folder, 1);
    check(call(lib, KQK) == kqk && call(lib, KRKN) == krkn, "fifty loads of the same folder");

    // 8 threads probing the same mixed list must get what one thread got.
    {
        std::mt19937 rng(12345);
        const int codes[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 0, 0, 1, 7, 13};
        std::vector<Args> list(200000);
        for (Args& x : list) {
            x.a[0] = int(rng() % 2);
            x.a[1] = int(rng() % 64);
            x.a[2] = int(rng() % 64);
            for (int i = 0; i < 3; i++) {
                x.a[3 + 2 * i] = codes[rng() % (i == 2 ? 13 : 11)];
                x.a[4 + 2 * i] = rng() % 50 == 0 ? int(rng()) : int(rng() % 64);
            }
            if (rng() % 3) x.a[7] = x.a[8] = 0;  // mostly four men or fewer
        }
        std::vector<int> want(list.size());
        size_t answered = 0;
        for (size_t i = 0; i < list.size(); i++) {
            want[i] = call(lib, list[i]);
            answered += want[i] != NA;
        }
        std::snprintf(what, sizeof what, "random list: %zu of %zu answered", answered, list.size());
        check(answered > list.size() / 10 && answered < list.size(), what);
        const long total = answers_differing(lib, list, want, 3);
        std::snprintf(what, sizeof what, "8 threads: %ld answers differ from the single-thread run", total);
        check(total == 0, what);
    }
    return check.finish();
}
