// The library with 5-men files, through dlopen as the engine uses it: the
// load types, answers against the file's own values, a damaged block and a
// file cut short (treated as missing, one line on standard error), and
// threads probing at once through a small shared cache.
//
//   egbb_five_api LIBRARY FOLDER ENDING    (FOLDER holds ENDING's 5-men file)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "checks.hpp"
#include "five.hpp"
#include "io5.hpp"
#include "library.hpp"

namespace {

struct Sample {
    int a[9];
    uint16_t code;  // value in the file
    egbb::Board b;
};

int call(const Library& lib, const Sample& s) {
    return lib.probe(s.a[0], s.a[1], s.a[2], s.a[3], s.a[4], s.a[5], s.a[6], s.a[7], s.a[8]);
}

void load(const Library& lib, std::string path, int cache_bytes, int type) { lib.load(&path[0], cache_bytes, type); }

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& name, const std::string& data) {
    std::ofstream out(name, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
}

// Standard error from construction to finish().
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
        if (!file) return "";
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::rewind(file);
        std::string text;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
        std::fclose(file);
        file = nullptr;
        return text;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: egbb_five_api LIBRARY FOLDER ENDING\n");
        return 2;
    }
    Library lib;
    if (!lib.open(argv[1])) return 1;
    const std::string folder = argv[2];
    const int id = egbb::find_table5(argv[3]);
    Checks check;
    if (!check(id >= 0, "the ending is a 5-men one")) return check.finish();
    const egbb::Table5& t = egbb::core5().tables[id];
    char file[4200];
    egbb::table5_path(file, sizeof file, folder.c_str(), id);

    // Legal positions with their values read straight from the file's blocks.
    egbb::File5 f;
    if (!check(f.open(file, id) == egbb::FileFault::NONE, "the file opens and passes its checks")) return check.finish();
    std::mt19937_64 rng(11);
    std::vector<Sample> samples;
    std::vector<uint8_t> block(egbb::BLOCK5_BYTES);
    while (samples.size() < 1000) {
        const uint64_t at = rng() % (2 * t.size);
        Sample s;
        if (!egbb::decode5(t, at % t.size, int(at / t.size), s.b) || !egbb::board_valid(s.b)) continue;
        if (egbb::index5(t, s.b) != at % t.size) continue;
        egbb::FileFault fault;
        if (!f.read_block(uint32_t(at / f.h.block_positions), block.data(), fault)) break;
        s.code = f.code(block.data(), uint32_t(at % f.h.block_positions));
        int k = 3;
        std::memset(s.a, 0, sizeof s.a);
        s.a[0] = s.b.stm;
        s.a[1] = s.b.king[0];
        s.a[2] = s.b.king[1];
        for (int i = 0; i < 3; i++) {
            s.a[k++] = s.b.type[i] + 2 + 6 * s.b.colour[i];
            s.a[k++] = s.b.sq[i];
        }
        samples.push_back(s);
    }
    f.close();
    check(samples.size() == 1000, "sample positions read from the file");

    // Load type 1: no 5-men answers.
    load(lib, folder, 4 << 20, 1);
    int answered = 0;
    for (const Sample& s : samples) answered += call(lib, s) != 99999;
    check(answered == 0, "load type 1 answers no 5-men position");

    // Load types 2 (file opened at the first probe) and 3 (all at loading):
    // every answer is the file's value, and wins, losses and draws all occur.
    for (int type = 2; type <= 3; type++) {
        load(lib, folder, 1 << 20, type);
        int wrong = 0, kinds[3] = {0, 0, 0};
        for (const Sample& s : samples) {
            const int v = call(lib, s);
            wrong += v != egbb::score5(s.code, s.b);
            kinds[v > 0 ? 0 : v < 0 ? 1 : 2]++;
        }
        char what[200];
        std::snprintf(what, sizeof what, "load type %d: every answer is the file's value (%d differ)", type, wrong);
        check(wrong == 0, what);
        check(kinds[0] > 0 && kinds[1] > 0 && kinds[2] > 0, "wins, losses and draws among the answers");
    }

    // The same answers from 8 threads at once through a 1 MB cache.
    {
        load(lib, folder, 1 << 20, 3);
        std::atomic<int> wrong{0};
        std::vector<std::thread> pool;
        for (int th = 0; th < 8; th++)
            pool.emplace_back([&, th]() {
                for (int round = 0; round < 2; round++)
                    for (size_t k = 0; k < samples.size(); k++) {
                        const Sample& s = samples[(k * 7 + size_t(th) * 331) % samples.size()];
                        if (call(lib, s) != egbb::score5(s.code, s.b)) wrong++;
                    }
            });
        for (std::thread& th : pool) th.join();
        check(wrong == 0, "8 threads through a small shared cache get the file's values");
    }

    // Damaged copies in a folder of their own: a block's byte flipped, the
    // file cut short, another file version. Each answers 99999 and says so once.
    char dir_template[] = "/tmp/egbb_five_api_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!check(dir != nullptr, "a scratch folder")) return check.finish();
    const std::string good = read_file(file), copy = std::string(dir) + "/" + t.name + ".qbb";
    struct Damage {
        const char* what;
        const char* message;
    };
    const Damage damages[] = {
        {"a byte of the last block flipped", "checksum mismatch"},
        {"cut short", "truncated"},
        {"another file version", "another file version"},
    };
    for (const Damage& d : damages) {
        std::string bad = good;
        if (std::strcmp(d.what, "cut short") == 0) bad.resize(bad.size() - 100);
        else if (std::strcmp(d.what, "another file version") == 0) bad[7] = char(bad[7] + 1);
        else bad[bad.size() - 3] = char(bad[bad.size() - 3] ^ 0x40);
        write_file(copy, bad);
        StderrCapture capture;
        load(lib, dir, 1 << 20, 3);
        // the last block holds the last positions of Black to move
        int answered_bad = 0, probes = 0;
        for (uint64_t idx = t.size; idx-- > 0 && probes < 200;) {
            Sample s;
            if (!egbb::decode5(t, idx, 1, s.b) || !egbb::board_valid(s.b)) continue;
            std::memset(s.a, 0, sizeof s.a);
            s.a[0] = 1;
            s.a[1] = s.b.king[0];
            s.a[2] = s.b.king[1];
            for (int i = 0; i < 3; i++) {
                s.a[3 + 2 * i] = s.b.type[i] + 2 + 6 * s.b.colour[i];
                s.a[4 + 2 * i] = s.b.sq[i];
            }
            answered_bad += call(lib, s) != 99999;
            probes++;
        }
        const std::string text = capture.finish();
        char what[300];
        std::snprintf(what, sizeof what, "%s: no answer from the file", d.what);
        check(probes > 0 && answered_bad == 0, what);
        size_t lines = 0;
        for (char c : text) lines += c == '\n';
        std::snprintf(what, sizeof what, "%s: one line on standard error naming the fault (got: %s)", d.what,
                      text.c_str());
        check(lines == 1 && text.find(d.message) != std::string::npos && text.find(copy) != std::string::npos, what);
    }
    std::remove(copy.c_str());
    rmdir(dir);

    // A missing file is no fault: no answer and nothing on standard error.
    {
        StderrCapture capture;
        load(lib, "/nonexistent-egbb-folder", 1 << 20, 2);
        int got = 0;
        for (size_t k = 0; k < 50; k++) got += call(lib, samples[k]) != 99999;
        const std::string text = capture.finish();
        check(got == 0 && text.empty(), "a missing 5-men file: no answer, nothing on standard error");
    }
    return check.finish();
}
