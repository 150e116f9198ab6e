#include "frontend/input.h"
#include <cstdio>
#include <cstring>
#include "frontend/engine_state.h"
#include "frontend/output.h"
#include "platform/console.h"
#include "search/clock.h"

bool serving_input = false;

namespace {
bool input_ended = false;
void (*input_server)() = nullptr;

void refuse_in_xboard(int limit) {
    print_out("Error (line too long): longer than %d characters, ignored\n", limit);
}
void (*long_line_refusal)(int) = refuse_in_xboard;

// Reads pieces into buf + n until a line end, the buffer's end or the end of
// input; returns the new length, or -1 when nothing more could be read.
long read_pieces(char* buf, long n, long size) {
    bool any = false;
    while (n + 1 < size) {
        if (!read_console_line(buf + n, (int)(size - n))) return any ? n : -1;
        any = true;
        n += (long)strlen(buf + n);
        if (n > 0 && buf[n - 1] == '\n') break;
    }
    return n;
}
}  // namespace

void set_long_line_refusal(void (*refuse)(int limit)) { long_line_refusal = refuse ? refuse : refuse_in_xboard; }

bool read_input_line(char* buf) {
    if (input_ended) return false;
    buf[0] = 0;
    long n = read_pieces(buf, 0, INPUT_LINE_BYTES);
    if (n < 0) {
        input_ended = true;
        return false;
    }
    const int stamp = get_time_ms() - engine.start_time;
    if (n + 1 < INPUT_LINE_BYTES || buf[n - 1] == '\n') {
        print_log("<%012d>%s", stamp, buf);
        return true;
    }
    // Too long for any command: the rest up to the line end is dropped too,
    // so that no tail of it runs as a line of its own.
    static char rest[4096];
    long k;
    do k = read_pieces(rest, 0, sizeof(rest));
    while (k > 0 && rest[k - 1] != '\n');
    if (k < 0) input_ended = true;
    print_log("<%012d>(a line longer than %d characters, ignored)\n", stamp, INPUT_LINE_BYTES - 1);
    buf[0] = 0;
    long_line_refusal(INPUT_LINE_BYTES - 1);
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
