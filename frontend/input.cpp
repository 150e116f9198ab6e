#include "frontend/input.h"
#include <cstdio>
#include <cstring>
#include "frontend/engine_state.h"
#include "frontend/output.h"
#include "platform/console.h"
#include "search/clock.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/worker.h"

bool serving_input = false;

namespace {
bool input_ended = false;
void (*input_server)() = nullptr;
}  // namespace

bool read_input_line(char* buf, int size) {
    if (input_ended) return false;
    if (!read_console_line(buf, size)) {
        input_ended = true;
        return false;
    }
    print_log("<%012d>%s", get_time_ms() - engine.start_time, buf);
    return true;
}

bool input_at_end() { return input_ended; }

bool input_available() {
    if (input_ended) return false;
    return console_input_ready();
}

int split_words(char* text, char** words, int max_words) {
    int n = 0;
    bool overflow = false;
    char* p = text;
    while (*p) {
        while (*p && strchr(" \n\r\t", *p)) *p++ = 0;
        if (!*p) break;
        if (n < max_words - 1) words[n++] = p;
        else overflow = true;
        while (*p && !strchr(" \n\r\t", *p)) p++;
    }
    words[n] = nullptr;
    if (overflow) print_out("Error (too many words): only the first %d are executed\n", max_words - 1);
    return n + 1;
}

void set_input_server(void (*serve)()) { input_server = serve; }

void serve_waiting_input() {
    if (input_server) input_server();
}

namespace {
// How often the main thread looks at input and the clock, in milliseconds of
// its search: every 100 ms normally; more often while it ponders or
// analyses (the opponent's move starts our clock) and when the hard budget is
// short, so that a bullet game's move stops near its limit.
int poll_period_ms() {
    if (search_limits.infinite || search_limits.pondering) return 20;
    int period = search_limits.max_time / 16;
    return period < 5 ? 5 : (period > 100 ? 100 : period);
}
}  // namespace

int64_t retune_poll_interval(SearchWorker& w) {
    const int64_t elapsed = search_elapsed();
    if (elapsed != 0) {
        long long rate = (long long)(w.nodes / (elapsed * 0.01));  // nodes per 100 ms
        long long interval = rate * poll_period_ms() / 100 / thread_pool.count;
        const long long least = poll_period_ms() < 100 ? 1000 : 5000;
        if (interval < least) interval = least;
        if (interval > 100000) interval = 100000;
        set_poll_interval((int)interval);
    }
    return elapsed;
}

void check_time_budgets(int64_t elapsed) {
    if (search_limits.infinite) return;
    if (time_is_up(AT_POLL, elapsed, root_state.normal_budget, search_limits.max_time, root_state.fail_low_count))
        request_stop();
}

void poll_search(SearchWorker& w) {
    const int64_t elapsed = retune_poll_interval(w);
    serve_waiting_input();
    if (search_limits.abort_search) return;
    check_time_budgets(elapsed);
}
