#include "frontend/output.h"
#include <sys/select.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "board/position.h"
#include "frontend/commands.h"
#include "frontend/engine_state.h"
#include "search/clock.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/worker.h"

namespace {
std::mutex print_lock;
FILE* log_file = nullptr;
bool input_ended = false;
bool progress_line_open = false;  // under print_lock

// Separate from the main loop's buffer: the words of the line that started
// the search are still in use while it runs.
char poll_buffer[256];
char* poll_words[256];
}  // namespace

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

namespace {
// A GUI that closed our output is gone: stop whatever runs and end.
void output_failed() {
    request_quit();
}

bool log_wanted = false;  // open_log was called: the file is made at the first logged line
bool log_tried = false;

void create_log_file() {
    char name[256];
    for (int round = 0; round < 2; round++) {
        for (int n = 0; n < 1000; n++) {
            snprintf(name, sizeof(name), "./log/log%03d.txt", n);
            FILE* f = fopen(name, "r");
            if (f) {
                fclose(f);
                continue;
            }
            log_file = fopen(name, "w");
            if (!log_file) engine.log_on = false;
            return;
        }
        // All names taken: start again from 0. A second full round means the
        // files cannot be removed; run without a log rather than loop.
        for (int n = 0; n < 1000; n++) {
            snprintf(name, sizeof(name), "./log/log%03d.txt", n);
            remove(name);
        }
    }
    engine.log_on = false;
}

// The log file when a line is to be logged now (print lock held); a run
// that never logs leaves no file behind.
FILE* log_target() {
    if (!engine.log_on) return nullptr;
    if (!log_file && log_wanted && !log_tried) {
        log_tried = true;
        create_log_file();
    }
    return engine.log_on ? log_file : nullptr;
}
}  // namespace

void print_out(const char* format, ...) {
    std::lock_guard<std::mutex> guard(print_lock);
    if (progress_line_open) {
        progress_line_open = false;
        fputc('\n', stdout);
        if (FILE* log = log_target()) fputc('\n', log);
    }
    va_list ap;
    va_start(ap, format);
    vfprintf(stdout, format, ap);
    va_end(ap);
    if (fflush(stdout) != 0 || ferror(stdout)) output_failed();
    if (FILE* log = log_target()) {
        va_start(ap, format);
        vfprintf(log, format, ap);
        va_end(ap);
        fflush(log);
    }
}

void print_progress_mark(const char* mark) {
    print_out("%s", mark);
    std::lock_guard<std::mutex> guard(print_lock);
    progress_line_open = true;
}

void progress_done() {
    std::lock_guard<std::mutex> guard(print_lock);
    progress_line_open = false;
}

void print_log(const char* format, ...) {
    if (!engine.log_on) return;
    std::lock_guard<std::mutex> guard(print_lock);
    FILE* log = log_target();
    if (!log) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(log, format, ap);
    va_end(ap);
    fflush(log);
}

void print_setup_note(const SetupNote& note, const char* text) {
    if (note.dropped_move_number)
        print_out("Warning: move number %d is too large, counting moves from 1\n", note.dropped_move_number);
    if (note.error) print_out("Error (bad FEN: %s): %.255s\n", note.error, text);
}

void open_log() { log_wanted = true; }

bool read_input_line(char* buf, int size) {
    if (input_ended) return false;
    if (!fgets(buf, size, stdin)) {
        input_ended = true;
        return false;
    }
    if (engine.log_on) {
        std::lock_guard<std::mutex> guard(print_lock);
        if (FILE* log = log_target()) {
            fprintf(log, "<%012d>", get_time_ms() - engine.start_time);
            fputs(buf, log);
            fflush(log);
        }
    }
    return true;
}

bool serving_input = false;

bool input_at_end() { return input_ended; }

// Input closed while a search runs: once the GUI talks to us (the main loop
// reads standard input) nobody is left to wait for the answer, and a search
// without a time limit could never end: stop and leave.
void input_closed_during_search() {
    if (serving_input || search_limits.infinite) {
        request_quit();
    }
}

bool input_available() {
    if (input_ended) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    struct timeval tv = {0, 0};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &tv) > 0;
}

void execute_waiting_input() {
    while (input_available()) {
        if (!read_input_line(poll_buffer)) break;
        split_words(poll_buffer, poll_words, 256);
        if (!run_input_line(poll_words)) {
            request_stop();
            return;
        }
    }
    if (input_ended) input_closed_during_search();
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
        long long interval = rate * poll_period_ms() / 100 / thread_count;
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

void poll_input(SearchWorker& w) {
    const int64_t elapsed = retune_poll_interval(w);
    execute_waiting_input();
    if (search_limits.abort_search) return;
    check_time_budgets(elapsed);
}
