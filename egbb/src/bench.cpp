// egbbbench: load time of the library, the cost of each table's first probe
// (which reads and checks its file), resident memory, and probes per second
// from 1 and 8 threads, over random legal positions of every 3- and 4-men
// ending.
//
//   egbbbench LIBRARY FOLDER

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: egbbbench LIBRARY FOLDER\n");
        return 2;
    }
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
    return answered == long(list.size()) * 8 ? 0 : 1;
}
