// egbbgen: computes the distance to mate of every position with the two kings
// and one or two further men by retrograde analysis and writes one file per
// ending.
//
//   egbbgen [-j THREADS] FOLDER [ENDING...]
//
// Without endings every 3- and 4-men table is built; with endings, those and
// the tables they depend on. Files already in FOLDER are used as they are.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core.hpp"
#include "io.hpp"

using namespace egbb;

namespace {

const uint8_t* g_tabs[NTABLES];  // finished tables, set under g_mutex
std::mutex g_mutex;
std::condition_variable g_cv;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline uint32_t code_of(int stm, uint32_t idx) { return uint32_t(stm) << 31 | idx; }

struct Builder {
    const TableInfo& t;
    const uint8_t* const* tabs;      // finished tables this one depends on
    uint32_t max_plies = 0;
    uint8_t* val = nullptr;          // 2 * t.size bytes
    std::vector<uint64_t> failed;    // positions whose loss test failed in this layer

    Builder(const TableInfo& table, const uint8_t* const* done) : t(table), tabs(done) {}

    size_t slot(const Board& b) const { return size_t(b.stm) * t.size + index_of(t, b); }

    // Every legal move leads to a win of the opponent within d - 1 plies. Wins
    // in this table are all that short while layer d is built; those found
    // through a capture or a promotion may be longer.
    bool all_moves_lose(const Board& b, int d) {
        return for_each_move(b, [&](const Board& nb, bool conv) {
            if (!conv) return is_win(val[slot(nb)]);
            uint8_t s = lookup(nb, tabs);
            return is_win(s) && s <= d;
        });
    }

    bool run(uint8_t* out, char* error, size_t cap) {
        const uint32_t n = t.size;
        std::vector<std::vector<uint32_t>> inject(MAX_PLIES + 2);
        std::vector<uint32_t> frontier, next;
        bool missing = false;
        val = out;
        std::fill(val, val + 2 * size_t(n), 0);
        failed.resize((2 * size_t(n) + 63) / 64);

        // Terminal positions, and what captures and promotions already decide.
        for (int stm = 0; stm < 2; stm++)
            for (uint32_t idx = 0; idx < n; idx++) {
                uint8_t& v = val[size_t(stm) * n + idx];
                Board b;
                if (!decode(t, idx, stm, b) || !board_valid(b) || index_of(t, b) != idx) {
                    v = ILLEGAL;
                    continue;
                }
                int win = 0, loss = 0;
                bool holds = false;
                const bool moves = !for_each_move(b, [](const Board&, bool) { return false; });
                for_each_move<true>(b, [&](const Board& nb, bool) {
                    uint8_t s = lookup(nb, tabs);
                    if (s == ILLEGAL) missing = true;
                    else if (s == 0) holds = true;
                    else if (is_loss(s)) win = win ? std::min<int>(win, s) : s;
                    else loss = std::max<int>(loss, s);
                    return true;
                });
                if (!moves) {
                    if (in_check(b, stm)) {
                        v = 1;
                        frontier.push_back(code_of(stm, idx));
                    }
                } else if (win) {
                    inject[win].push_back(code_of(stm, idx));
                } else if (loss && !holds) {
                    inject[loss].push_back(code_of(stm, idx));
                }
            }
        if (missing) {
            std::snprintf(error, cap, "a table it depends on is missing");
            return false;
        }

        // Layer d holds the results after d plies: wins when d is odd, losses when even.
        for (int d = 1;; d++) {
            bool more = !frontier.empty();
            for (int k = d; k <= MAX_PLIES + 1 && !more; k++) more = !inject[k].empty();
            if (!more) break;
            if (d > MAX_PLIES) {
                std::snprintf(error, cap, "distance beyond %d plies", MAX_PLIES);
                return false;
            }
            const bool wins = d & 1;
            if (!wins) std::fill(failed.begin(), failed.end(), 0);
            next.clear();
            // Within a loss layer no new wins appear, so a failed test stays failed.
            auto consider = [&](const Board& q) {
                const size_t at = slot(q);
                if (val[at] != 0) return;
                if (!wins) {
                    uint64_t& f = failed[at / 64];
                    if (f >> (at % 64) & 1) return;
                    if (!all_moves_lose(q, d)) {
                        f |= uint64_t(1) << (at % 64);
                        return;
                    }
                }
                val[at] = uint8_t(d + 1);
                next.push_back(uint32_t(at >= n) << 31 | uint32_t(at % n));
            };
            for (uint32_t c : frontier) {
                Board b;
                decode(t, c & 0x7fffffffu, int(c >> 31), b);
                for_each_unmove(b, consider);
            }
            for (uint32_t c : inject[d]) {
                Board b;
                decode(t, c & 0x7fffffffu, int(c >> 31), b);
                consider(b);
            }
            std::vector<uint32_t>().swap(inject[d]);
            frontier.swap(next);
            if (!frontier.empty()) max_plies = uint32_t(d);
        }

        // The second entry of a position symmetric along a1-h8 gets the first one's value.
        for (int stm = 0; stm < 2; stm++)
            for (uint32_t idx = 0; idx < n; idx++) {
                uint8_t& v = val[size_t(stm) * n + idx];
                Board b;
                if (v == ILLEGAL && decode(t, idx, stm, b) && board_valid(b)) v = val[slot(b)];
            }
        return true;
    }
};

struct Job {
    int id;
    bool wanted = false, started = false, done = false, failed = false;
    std::vector<uint8_t> data;
};

int parse_ending(const char* s) {
    // "k<white men>k<black men>", in any order and either colour first
    Board b{};
    int side = -1;
    for (; *s; s++) {
        char c = char(*s | 0x20);
        if (c == 'k') {
            if (++side > 1) return NONE;
            continue;
        }
        const char* p = std::strchr("qrbnp", c);
        if (!p || side < 0 || b.n == 2) return NONE;
        b.type[b.n] = int(p - "qrbnp");
        b.colour[b.n] = side;
        b.n++;
    }
    if (side != 1) return NONE;
    Board nb;
    return normalize(b, nb);
}

void usage() {
    std::fprintf(stderr, "usage: egbbgen [-j THREADS] FOLDER [ENDING...]   (endings such as kqk, krkp, kppk)\n");
}

}  // namespace

int main(int argc, char** argv) {
    int threads = usable_cores();
    std::vector<const char*> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (argv[i][0] == '-') { usage(); return 2; }
        else args.push_back(argv[i]);
    }
    if (args.empty()) { usage(); return 2; }
    if (threads < 1) threads = 1;
    const char* folder = args[0];

    std::vector<Job> jobs(NTABLES);
    for (int i = 0; i < NTABLES; i++) jobs[i].id = i;
    std::vector<int> stack;
    if (args.size() == 1)
        for (int i = 0; i < NTABLES; i++) stack.push_back(i);
    for (size_t a = 1; a < args.size(); a++) {
        int id = parse_ending(args[a]);
        if (id < 0) {
            std::fprintf(stderr, "egbbgen: unknown ending '%s'\n", args[a]);
            return 2;
        }
        stack.push_back(id);
    }
    while (!stack.empty()) {
        int id = stack.back();
        stack.pop_back();
        if (jobs[id].wanted) continue;
        jobs[id].wanted = true;
        for (int k = 0; k < core.tables[id].ndeps; k++) stack.push_back(core.tables[id].deps[k]);
    }

    const double t0 = now_seconds();
    int pending = 0;
    for (Job& j : jobs) {
        if (!j.wanted) continue;
        char file[4096];
        if (!table_path(file, sizeof file, folder, j.id)) {
            std::fprintf(stderr, "egbbgen: folder name too long\n");
            return 2;
        }
        if (const uint8_t* p = map_table(file, j.id)) {
            g_tabs[j.id] = p;
            j.done = true;
            std::printf("%-6s present, skipped\n", core.tables[j.id].name);
        } else {
            pending++;
        }
    }
    std::fflush(stdout);

    // Biggest tables first among those whose dependencies are finished.
    std::vector<int> order;
    for (int i = 0; i < NTABLES; i++) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return core.tables[a].size > core.tables[b].size; });

    bool failed = false;
    auto worker = [&]() {
        std::unique_lock<std::mutex> lock(g_mutex);
        for (;;) {
            Job* job = nullptr;
            bool blocked = false;
            for (int id : order) {
                Job& j = jobs[id];
                if (!j.wanted || j.started || j.done) continue;
                bool ready = true;
                for (int k = 0; k < core.tables[id].ndeps; k++) {
                    const Job& d = jobs[core.tables[id].deps[k]];
                    if (d.failed) { j.failed = j.done = true; failed = true; pending--; ready = false; break; }
                    if (!d.done) ready = false;
                }
                if (j.done) { g_cv.notify_all(); continue; }
                if (ready) { job = &j; break; }
                blocked = true;
            }
            if (!job) {
                if (!blocked || pending == 0) return;
                g_cv.wait(lock);
                continue;
            }
            job->started = true;
            const TableInfo& t = core.tables[job->id];
            lock.unlock();

            const double start = now_seconds();
            job->data.assign(2 * size_t(t.size), 0);
            Builder b(t, g_tabs);
            char error[4200] = "";
            char file[4096];
            bool ok = b.run(job->data.data(), error, sizeof error) &&
                      table_path(file, sizeof file, folder, job->id);
            if (ok && !write_table(file, job->id, job->data.data(), b.max_plies)) {
                std::snprintf(error, sizeof error, "cannot write %.4000s", file);
                ok = false;
            }
            const double secs = now_seconds() - start;

            lock.lock();
            if (ok) {
                g_tabs[job->id] = job->data.data();
                std::printf("%-6s %8.2f s  %7.2f MB  longest mate %3u plies\n", t.name, secs,
                            2.0 * t.size / 1e6, b.max_plies);
            } else {
                std::printf("%-6s FAILED: %s\n", t.name, error);
                job->failed = failed = true;
            }
            std::fflush(stdout);
            job->done = true;
            pending--;
            g_cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) pool.emplace_back(worker);
    for (std::thread& th : pool) th.join();

    std::printf("total  %8.2f s\n", now_seconds() - t0);
    return failed ? 1 : 0;
}
