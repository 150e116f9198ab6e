// egbbgen: computes the distance to mate of every position with the two kings
// and one or two further men by retrograde analysis and writes one file per
// ending.
//
//   egbbgen [-j THREADS] [-m MEGABYTES] [--five-men] FOLDER [ENDING...]
//
// Without endings every 3- and 4-men table is built, with --five-men every
// 5-men one as well; with endings, those and the tables they depend on.
// Files already in FOLDER are used as they are if they pass their checks
// (header, version, size, checksum; for 5-men files the header and the
// block index), else built again. -m bounds the memory of the 5-men builds
// running at once (a build bigger than that runs alone).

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
#include "en_passant.hpp"
#include "gen5.hpp"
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
    // Stored byte of the node with an en-passant right, under the index of the
    // position without it; ILLEGAL where a double step gives no capture.
    // Used only in tables with pawns of both colours.
    bool en_passant = false;
    std::vector<uint8_t> ep_val;
    std::vector<std::vector<uint32_t>> ep_later;  // nodes with the right decided at that distance

    Builder(const TableInfo& table, const uint8_t* const* done) : t(table), tabs(done) {
        bool pawn[2] = {false, false};
        for (int i = 0; i < t.n; i++)
            if (t.type[i] == PAWN) pawn[t.colour[i]] = true;
        en_passant = pawn[WHITE] && pawn[BLACK];
    }

    size_t slot(const Board& b) const { return size_t(b.stm) * t.size + index_of(t, b); }
    uint32_t code_at(size_t at) const { return code_of(at >= t.size, uint32_t(at % t.size)); }
    bool has_ep_node(size_t at) const { return en_passant && ep_val[at] != ILLEGAL; }

    // Stored byte of what the quiet move from b to nb reaches.
    uint8_t value_after(const Board& b, const Board& nb) const {
        const size_t at = slot(nb);
        return has_ep_node(at) && is_double_step(b, nb) ? ep_val[at] : val[at];
    }

    // Every legal move leads to a win of the opponent within d - 1 plies. Wins
    // in this table are all that short while layer d is built; those found
    // through a capture or a promotion may be longer.
    bool all_moves_lose(const Board& b, int d) {
        return for_each_move(b, [&](const Board& nb, bool conv) {
            if (!conv) return is_win(value_after(b, nb));
            uint8_t s = lookup(nb, tabs);
            return is_win(s) && s <= d;
        });
    }

    // The node with the right is worth the best, for the side to move, of the
    // position without it and the captures: a win through either, else a
    // draw through either, else the longer loss. A capture that wins, or that
    // loses when the position has no moves, decides it at a known distance.
    bool ep_start(const Board& q, bool no_moves) {
        const size_t at = slot(q);
        const EpCaptures c = ep_captures(q, tabs);
        if (!c.count) return true;
        if (c.missing) return false;
        ep_val[at] = 0;
        if (c.win) ep_later[c.win - 1].push_back(code_at(at));
        else if (no_moves && !c.draw) ep_later[c.loss - 1].push_back(code_at(at));
        return true;
    }

    // q has just been decided at distance d.
    void ep_decided(const Board& q, int d, std::vector<uint32_t>& decided) {
        const size_t at = slot(q);
        if (!has_ep_node(at) || ep_val[at] != 0) return;
        if (is_win(val[at])) {
            ep_val[at] = uint8_t(d + 1);
            decided.push_back(code_at(at));
            return;
        }
        const EpCaptures c = ep_captures(q, tabs);
        if (c.win || c.draw) return;
        if (c.loss <= d + 1) {
            ep_val[at] = uint8_t(d + 1);
            decided.push_back(code_at(at));
        } else {
            ep_later[c.loss - 1].push_back(code_at(at));
        }
    }

    bool run(uint8_t* out, char* error, size_t cap) {
        const uint32_t n = t.size;
        std::vector<std::vector<uint32_t>> inject(MAX_PLIES + 2);
        std::vector<uint32_t> frontier, next, ep_frontier, ep_next;
        bool missing = false;
        val = out;
        std::fill(val, val + 2 * size_t(n), 0);
        failed.resize((2 * size_t(n) + 63) / 64);
        if (en_passant) {
            ep_val.assign(2 * size_t(n), ILLEGAL);
            ep_later.assign(MAX_PLIES + 2, {});
        }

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
                if (en_passant && !ep_start(b, !moves)) missing = true;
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
            bool more = !frontier.empty() || !ep_frontier.empty();
            for (int k = d; k <= MAX_PLIES + 1 && !more; k++)
                more = !inject[k].empty() || (en_passant && !ep_later[k].empty());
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
            // A double step into a position with a capture en passant reaches
            // the node with the right, not the position itself.
            for (uint32_t c : frontier) {
                Board b;
                decode(t, c & 0x7fffffffu, int(c >> 31), b);
                const bool ep_node = has_ep_node(slot(b));
                for_each_unmove(b, [&](const Board& q) {
                    if (!ep_node || !is_double_step(q, b)) consider(q);
                });
            }
            for (uint32_t c : ep_frontier) {
                Board b;
                decode(t, c & 0x7fffffffu, int(c >> 31), b);
                for_each_unmove(b, [&](const Board& q) {
                    if (is_double_step(q, b)) consider(q);
                });
            }
            for (uint32_t c : inject[d]) {
                Board b;
                decode(t, c & 0x7fffffffu, int(c >> 31), b);
                consider(b);
            }
            std::vector<uint32_t>().swap(inject[d]);
            if (en_passant) {
                ep_next.clear();
                for (uint32_t c : next) {
                    Board b;
                    decode(t, c & 0x7fffffffu, int(c >> 31), b);
                    ep_decided(b, d, ep_next);
                }
                for (uint32_t c : ep_later[d]) {
                    const size_t at = size_t(c >> 31) * n + (c & 0x7fffffffu);
                    if (ep_val[at] != 0) continue;
                    ep_val[at] = uint8_t(d + 1);
                    ep_next.push_back(c);
                }
                std::vector<uint32_t>().swap(ep_later[d]);
                ep_frontier.swap(ep_next);
            }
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

// "k<white men>k<black men>", in any order and either colour first: a 3- or
// 4-men table number, or NTABLES + the number of a 5-men table.
int parse_ending(const char* s) {
    Board b{};
    int side = -1;
    for (; *s; s++) {
        char c = char(*s | 0x20);
        if (c == 'k') {
            if (++side > 1) return NONE;
            continue;
        }
        const char* p = std::strchr("qrbnp", c);
        if (!p || side < 0 || b.n == 3) return NONE;
        b.type[b.n] = int(p - "qrbnp");
        b.colour[b.n] = side;
        b.n++;
    }
    if (side != 1) return NONE;
    Board nb;
    if (b.n == 3) {
        int id = normalize5(b, nb);
        return id < 0 ? NONE : NTABLES + id;
    }
    return normalize(b, nb);
}

void usage() {
    std::fprintf(stderr,
                 "usage: egbbgen [-j THREADS] [-m MEGABYTES] [--five-men] FOLDER [ENDING...]"
                 "   (endings such as kqk, krkp, kppk, krpkr)\n");
}

// The 5-men builds, after the 3- and 4-men ones: several at a time within
// the memory bound, their parallel loops sharing one pool of threads. The
// builds that the most work waits on go first, both in the order they start
// and in the pool: a table's weight is its size and the heaviest chain of
// tables that promote into it.
struct Job5 {
    bool wanted = false, started = false, done = false, failed = false;
};

bool build_five(const char* folder, int threads, uint64_t memory_bound, std::vector<Job5>& jobs) {
    const Core5& c5 = core5();
    int pending = 0;
    for (int id = 0; id < NTABLES5; id++) {
        Job5& j = jobs[size_t(id)];
        if (!j.wanted) continue;
        char file[4200];
        if (!table5_path(file, sizeof file, folder, id)) return false;
        File5 f;
        FileFault fault = f.open(file, id);
        f.close();
        if (fault == FileFault::NONE) {
            j.done = true;
            std::printf("%-6s present, skipped\n", c5.tables[id].name);
        } else {
            if (fault != FileFault::MISSING)
                std::printf("%-6s present but %s: built again\n", c5.tables[id].name, fault_text(fault));
            pending++;
        }
    }
    std::fflush(stdout);
    if (!pending) return true;
    const int runners = std::max(1, std::min(pending, threads / 3));
    std::vector<uint64_t> weight(NTABLES5, 0);
    for (int pass = 0; pass < NTABLES5; pass++)  // the chains are far shorter than that
        for (int id = 0; id < NTABLES5; id++) {
            uint64_t heaviest = 0;
            for (int d = 0; d < NTABLES5; d++)
                for (int k = 0; k < c5.tables[d].ndeps5; k++)
                    if (c5.tables[d].deps5[k] == id) heaviest = std::max(heaviest, weight[size_t(d)]);
            weight[size_t(id)] = c5.tables[id].size + heaviest;
        }
    std::vector<int> order, rank(NTABLES5);
    for (int i = 0; i < NTABLES5; i++) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weight[size_t(a)] > weight[size_t(b)]; });
    for (int r = 0; r < NTABLES5; r++) rank[size_t(order[size_t(r)])] = r;
    Pool pool(threads);
    uint64_t in_use = 0;
    bool failed = false;
    auto runner = [&]() {
        std::unique_lock<std::mutex> lock(g_mutex);
        for (;;) {
            int pick = NONE;
            bool waiting = false;
            for (int id : order) {
                Job5& j = jobs[size_t(id)];
                if (!j.wanted || j.started || j.done) continue;
                const Table5& t = c5.tables[id];
                bool ready = true;
                for (int k = 0; k < t.ndeps5; k++) {
                    const Job5& d = jobs[size_t(t.deps5[k])];
                    if (d.failed) {
                        j.failed = j.done = true;
                        failed = true;
                        pending--;
                        std::printf("%-6s FAILED: %s was not built\n", t.name, c5.tables[t.deps5[k]].name);
                        ready = false;
                        break;
                    }
                    if (!d.done) ready = false;
                }
                if (j.done) { g_cv.notify_all(); continue; }
                waiting = true;
                if (ready && (in_use == 0 || in_use + build5_memory(id) <= memory_bound)) {
                    pick = id;
                    break;
                }
            }
            if (pick == NONE) {
                if (!waiting || pending == 0) return;
                g_cv.wait(lock);
                continue;
            }
            Job5& job = jobs[size_t(pick)];
            job.started = true;
            const uint64_t need = build5_memory(pick);
            in_use += need;
            const Table5& t = c5.tables[pick];
            lock.unlock();

            pool.enter();
            const ParallelFor par = pool.at_rank(rank[size_t(pick)]);
            const double start = now_seconds();
            std::string error;
            Build5Result result;
            // the promotions' values, two bits a position
            std::vector<Wdl5> deps(size_t(t.ndeps5));
            const Wdl5* by_id[NTABLES5] = {};
            bool ok = true;
            for (int k = 0; k < t.ndeps5 && ok; k++) {
                char file[4200];
                table5_path(file, sizeof file, folder, t.deps5[k]);
                FileFault fault = read_wdl5(file, t.deps5[k], deps[size_t(k)], par);
                if (fault != FileFault::NONE) {
                    error = std::string(file) + ": " + fault_text(fault);
                    ok = false;
                }
                by_id[t.deps5[k]] = &deps[size_t(k)];
            }
            ok = ok && build_table5(pick, folder, par, g_tabs, by_id, result, error);
            deps.clear();
            const double secs = now_seconds() - start;
            pool.leave();

            lock.lock();
            in_use -= need;
            if (ok) {
                std::printf("%-6s %8.2f s  %8.1f MB  %10.1f MB on disk  longest dtz %3u plies  (%.1f%% won, %.1f%% lost)\n",
                            t.name, secs, 2.0 * double(t.size) / 1e6, double(result.file_bytes) / 1e6, result.max_dtz,
                            100.0 * double(result.wins) / double(std::max<uint64_t>(1, result.wins + result.draws + result.losses)),
                            100.0 * double(result.losses) / double(std::max<uint64_t>(1, result.wins + result.draws + result.losses)));
            } else {
                std::printf("%-6s FAILED: %s\n", t.name, error.c_str());
                job.failed = failed = true;
            }
            std::fflush(stdout);
            job.done = true;
            pending--;
            g_cv.notify_all();
        }
    };
    std::vector<std::thread> drivers;
    for (int i = 0; i < runners; i++) drivers.emplace_back(runner);
    for (std::thread& th : drivers) th.join();
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = usable_cores();
    bool five = false;
    long memory_mb = 12000;
    std::vector<const char*> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) memory_mb = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--five-men") == 0) five = true;
        else if (argv[i][0] == '-') { usage(); return 2; }
        else args.push_back(argv[i]);
    }
    if (args.empty()) { usage(); return 2; }
    if (threads < 1) threads = 1;
    const char* folder = args[0];

    std::vector<Job> jobs(NTABLES);
    for (int i = 0; i < NTABLES; i++) jobs[i].id = i;
    std::vector<int> stack, stack5;
    std::vector<Job5> jobs5(NTABLES5);
    if (args.size() == 1)
        for (int i = 0; i < NTABLES; i++) stack.push_back(i);
    if (args.size() == 1 && five)
        for (int i = 0; i < NTABLES5; i++) stack5.push_back(i);
    for (size_t a = 1; a < args.size(); a++) {
        int id = parse_ending(args[a]);
        if (id < 0) {
            std::fprintf(stderr, "egbbgen: unknown ending '%s'\n", args[a]);
            return 2;
        }
        (id >= NTABLES ? stack5 : stack).push_back(id >= NTABLES ? id - NTABLES : id);
    }
    while (!stack5.empty()) {
        int id = stack5.back();
        stack5.pop_back();
        if (jobs5[size_t(id)].wanted) continue;
        jobs5[size_t(id)].wanted = true;
        const Table5& t = core5().tables[id];
        for (int k = 0; k < t.ndeps5; k++) stack5.push_back(t.deps5[k]);
        for (int k = 0; k < t.ndeps4; k++) stack.push_back(t.deps4[k]);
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
        FileFault fault;
        if (const uint8_t* p = read_table(file, j.id, fault)) {
            g_tabs[j.id] = p;
            j.done = true;
            std::printf("%-6s present, skipped\n", core.tables[j.id].name);
        } else {
            if (fault != FileFault::MISSING)
                std::printf("%-6s present but %s: built again\n", core.tables[j.id].name, fault_text(fault));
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
    if (!failed && !build_five(folder, threads, uint64_t(std::max(1L, memory_mb)) << 20, jobs5)) failed = true;

    std::printf("total  %8.2f s\n", now_seconds() - t0);
    return failed ? 1 : 0;
}
