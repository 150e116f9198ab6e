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
