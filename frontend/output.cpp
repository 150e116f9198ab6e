#include "frontend/output.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include "board/position.h"
#include "frontend/engine_state.h"
#include "search/search_state.h"

namespace {
std::mutex print_lock;
FILE* log_file = nullptr;
bool progress_line_open = false;  // under print_lock
}  // namespace

namespace {
// A GUI that closed our output is gone: stop whatever runs and end.
void output_failed() {
    request_quit();
}

bool log_wanted = false;  // open_log was called: the file is made at the first logged line
bool log_tried = false;
char log_name[256] = "";  // a log file named by the user, in place of log/logNNN.txt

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
            // Binary: lines keep the "\n" they were written with.
            log_file = fopen(name, "wb");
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

namespace {
bool comment_form = false;
}  // namespace

void print_comment(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint_comment(format, ap);
    va_end(ap);
}

void vprint_comment(const char* format, va_list ap) {
    char text[2048];
    vsnprintf(text, sizeof(text), format, ap);
    // An error stays a protocol line.
    const bool error = !strncmp(text, "Error", 5);
    print_out(comment_form && !error ? "# %s" : "%s", text);
}

void set_comment_form(bool on) { comment_form = on; }

void (*note)(const char* format, ...) = print_comment;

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

bool set_log_file(const char* path) {
    std::lock_guard<std::mutex> guard(print_lock);
    // GUIs send every option at start: an empty name leaves a "log on" log alone.
    if (!*path && !log_name[0]) return true;
    if (log_file) fclose(log_file);
    log_file = nullptr;
    log_name[0] = 0;
    log_tried = true;  // the numbered file is not made after this
    engine.log_on = false;
    if (!*path || strlen(path) >= sizeof(log_name)) return !*path;
    // Appended to: an earlier dialogue in the file is kept.
    log_file = fopen(path, "ab");
    if (!log_file) return false;
    snprintf(log_name, sizeof(log_name), "%s", path);
    engine.log_on = true;
    return true;
}

const char* log_file_name() { return log_name; }

