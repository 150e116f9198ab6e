// egbbbench: load time of the library, the cost of each table's first probe
// (which reads and checks its file), resident memory, and probes per second
// from 1 and 8 threads, over random legal positions of every 3- and 4-men
// ending; then, when FOLDER has 5-men files, the same for them: probes of a
// working set that fits the block cache (warm) and of random positions of
// every 5-men ending (mostly cache misses, each decompressing a block).
//
//   egbbbench LIBRARY FOLDER [CACHE_MB]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
#include "five.hpp"
#include "io5.hpp"
#include "refboard.hpp"
#include "library.hpp"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Probe {
    int a[9];
};

// Resident memory of this process: in all, private, and file pages.
std::string memory() {
    std::string out;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long kb;
            for (const char* key : {"VmRSS:", "RssAnon:", "RssFile:"})
                if (std::sscanf(line, "%*s %lu", &kb) == 1 && std::strncmp(line, key, std::strlen(key)) == 0) {
                    char part[64];
                    std::snprintf(part, sizeof part, "%s%s %.1f MB", out.empty() ? "" : ", ", key, kb / 1024.0);
                    out += part;
                }
        }
        std::fclose(f);
    }
    return out;
}

Probe probe_of(const egbb::Board& b) {
    Probe p = {{b.stm, b.king[0], b.king[1], 0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < b.n; i++) {
        p.a[3 + 2 * i] = b.type[i] + 2 + 6 * b.colour[i];
        p.a[4 + 2 * i] = b.sq[i];
    }
    return p;
}

// Probes per second over list from `threads` threads, each starting at its
// own place and going over the list `passes` times.
double probe_rate(const Library& lib, const std::vector<Probe>& list, int threads, long& answered, int passes = 1) {
    std::vector<long> counts(size_t(threads), 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t]() {
            long n = 0;
            const size_t total = list.size() * size_t(passes);
            for (size_t k = 0; k < total; k++) {
                const Probe& p = list[(k + size_t(t) * list.size() / size_t(threads)) % list.size()];
                n += lib.probe(p.a[0], p.a[1], p.a[2], p.a[3], p.a[4], p.a[5], p.a[6], p.a[7], p.a[8]) != 99999;
            }
            counts[size_t(t)] = n;
        });
    for (std::thread& th : pool) th.join();
    double secs = seconds_since(start);
    answered = 0;
    for (long c : counts) answered += c;
    return double(list.size()) * passes * threads / secs;
}

bool bench5(const Library& lib, std::string folder, int cache_mb) {
    std::vector<int> present;
    for (int id = 0; id < egbb::NTABLES5; id++) {
        char file[4200];
        egbb::FileId fid;
        if (egbb::table5_path(file, sizeof file, folder.c_str(), id) && egbb::file_id(file, fid)) present.push_back(id);
    }
    if (present.empty()) {
        std::printf("no 5-men files in %s\n", folder.c_str());
        return true;
    }
    const egbb::Core5& c5 = egbb::core5();
    std::mt19937_64 rng(5);
    // warm: random positions within a set of blocks that all stay in the
    // block cache (a block that does not costs a decompression, some hundred
    // times a probe): as many as an eighth of the cache holds, spread over
    // every ending, and a set of 32 blocks (1 MB), about what a search near
    // one ending reaches, whose blocks also stay in the processor's caches
    const uint64_t per_block = egbb::BLOCK5_BYTES;  // positions of a one-byte block; two-byte ones hold half
    const int nblocks = std::max(1, int((uint64_t(cache_mb) << 20) / 8 / egbb::BLOCK5_BYTES));
    std::vector<Probe> warm, near, cold;
    for (int k = 0; k < nblocks; k++) {
        const int id = present[rng() % present.size()];
        const egbb::Table5& t = c5.tables[id];
        const uint64_t total = 2 * t.size, blocks = (total + per_block - 1) / per_block;
        const uint64_t first = (rng() % blocks) * per_block;
        for (int got = 0, tries = 0; got < 100 && tries < 100000; tries++) {
            const uint64_t at = first + rng() % per_block / 2;
            if (at >= total) continue;
            egbb::Board b;
            // only a position stored at this place: a board whose index is
            // another (a mirror image) lies in another block
            if (!egbb::decode5(t, at % t.size, int(at / t.size), b) || !egbb::board_valid(b) ||
                egbb::index5(t, b) != at % t.size)
                continue;
            warm.push_back(probe_of(b));
            if (k < 32) near.push_back(warm.back());
            got++;
        }
    }
    for (int got = 0; got < 200000;) {
        const egbb::Table5& t = c5.tables[present[rng() % present.size()]];
        egbb::Board b;
        if (!egbb::decode5(t, rng() % t.size, int(rng() % 2), b) || !egbb::board_valid(b)) continue;
        cold.push_back(probe_of(b));
        got++;
    }
    std::shuffle(warm.begin(), warm.end(), rng);
    std::shuffle(near.begin(), near.end(), rng);
    std::printf("== 5-men: %zu endings present, block cache %d MB\n", present.size(), cache_mb);
    auto t0 = std::chrono::steady_clock::now();
    lib.load(&folder[0], cache_mb << 20, 3);
    std::printf("load type 3 (every header and index read) %8.1f ms\n", 1000 * seconds_since(t0));
    std::printf("memory after loading %s\n", memory().c_str());
    long answered;
    double fill = probe_rate(lib, warm, 1, answered);
    std::printf("warm set: %zu positions in %d blocks (%.0f MB), first pass %.2f M probes/s\n", warm.size(), nblocks,
                nblocks * egbb::BLOCK5_BYTES / 1048576.0, fill / 1e6);
    bool ok = answered == long(warm.size());
    // each thread about two seconds' worth of probes, the median of three runs
    auto rates = [&](const char* name, const std::vector<Probe>& list) {
        const int passes = std::max(1, int(2000000 / list.size()));
        double one = 0;
        for (int threads : {1, 2, 4, 8}) {
            double r[3];
            for (double& x : r) {
                x = probe_rate(lib, list, threads, answered, passes);
                ok = ok && answered == long(list.size()) * passes * threads;
            }
            std::sort(r, r + 3);
            if (threads == 1) one = r[1];
            std::printf("warm cache, %s, %d thread%s %8.2f M probes/s in total (%.1f times 1 thread)\n", name, threads,
                        threads > 1 ? "s" : " ", r[1] / 1e6, r[1] / one);
        }
    };
    rates("blocks of every ending", warm);
    rates("32 blocks", near);
    double c1 = probe_rate(lib, cold, 1, answered);
    std::printf("random positions of every ending (mostly misses), 1 thread %8.3f M probes/s\n", c1 / 1e6);
    double c8 = probe_rate(lib, cold, 8, answered);
    std::printf("random positions of every ending (mostly misses), 8 threads %8.3f M probes/s\n", c8 / 1e6);
    std::printf("memory at the end    %s\n", memory().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: egbbbench LIBRARY FOLDER [CACHE_MB]\n");
        return 2;
    }
    const int cache_mb = argc == 4 ? std::atoi(argv[3]) : 256;
    Library lib;
    if (!lib.open(argv[1])) return 1;
    // Random legal positions, an equal share from each ending.
    std::mt19937 rng(2024);
    std::vector<Probe> list;
    const int per_table = 40000;
    for (int id = 0; id < egbb::NTABLES; id++) {
        const egbb::TableInfo& t = egbb::core.tables[id];
        for (int got = 0; got < per_table;) {
            egbb::Board b;
            if (!egbb::decode(t, uint32_t(rng() % t.size), int(rng() % 2), b) || !egbb::board_valid(b)) continue;
            Probe p = {{b.stm, b.king[0], b.king[1], 0, 0, 0, 0, 0, 0}};
            for (int i = 0; i < b.n; i++) {
                p.a[3 + 2 * i] = b.type[i] + 2 + 6 * b.colour[i];
                p.a[4 + 2 * i] = b.sq[i];
            }
            list.push_back(p);
            got++;
        }
    }
    std::vector<Probe> firsts;  // one of each ending
    for (int id = 0; id < egbb::NTABLES; id++) firsts.push_back(list[size_t(id) * per_table]);
    std::shuffle(list.begin(), list.end(), rng);

    std::string folder = argv[2];
    std::printf("memory before load   %s\n", memory().c_str());
    auto t0 = std::chrono::steady_clock::now();
    lib.load(&folder[0], 4 << 20, 1);
    std::printf("load time            %8.3f ms\n", 1000 * seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    for (const Probe& p : firsts) lib.probe(p.a[0], p.a[1], p.a[2], p.a[3], p.a[4], p.a[5], p.a[6], p.a[7], p.a[8]);
    std::printf("first probe of each of the %d endings %8.1f ms in all (reads and checks its file)\n",
                egbb::NTABLES, 1000 * seconds_since(t0));
    std::printf("memory after them    %s\n", memory().c_str());

    auto run = [&](int threads, long& answered) {
        std::vector<long> counts(size_t(threads), 0);
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&, t]() {
                long n = 0;
                for (size_t k = 0; k < list.size(); k++) {
                    const Probe& p = list[(k + size_t(t) * list.size() / size_t(threads)) % list.size()];
                    n += lib.probe(p.a[0], p.a[1], p.a[2], p.a[3], p.a[4], p.a[5], p.a[6], p.a[7], p.a[8]) != 99999;
                }
                counts[size_t(t)] = n;
            });
        for (std::thread& th : pool) th.join();
        double secs = seconds_since(start);
        answered = 0;
        for (long c : counts) answered += c;
        return double(list.size()) * threads / secs;
    };
    long answered;
    double cold = run(1, answered);
    std::printf("first pass, 1 thread %8.2f M probes/s\n", cold / 1e6);
    double one = run(1, answered);
    std::printf("1 thread             %8.2f M probes/s (%ld of %zu answered)\n", one / 1e6, answered, list.size());
    double eight = run(8, answered);
    std::printf("8 threads            %8.2f M probes/s in total\n", eight / 1e6);
    std::printf("memory at the end    %s\n", memory().c_str());
    bool ok = answered == long(list.size()) * 8;
    ok = bench5(lib, folder, cache_mb) && ok;
    return ok ? 0 : 1;
}
