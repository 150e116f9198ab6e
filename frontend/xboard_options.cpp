#include "frontend/xboard_options.h"
#include <cstdlib>
#include <cstring>
#include "book/book_select.h"
#include "frontend/engine_state.h"
#include "frontend/output.h"

namespace {
void show_book_file(const char* name) { print_out("feature option=\"%s -file %s\"\n", name, selected_book_file()); }
void set_book_file(const char* value) {
    if (select_book_file(value, print_out)) engine.use_book = true;
}

void show_book_best(const char* name) { print_out("feature option=\"%s -check %d\"\n", name, book_best_move() ? 1 : 0); }
void set_book_best(const char* value) { set_book_best_move(atoi(value) != 0); }

struct XboardOption {
    const char* name;
    void (*show)(const char* name);
    void (*set)(const char* value);
};

const XboardOption option_table[] = {
    {"BookFile", show_book_file, set_book_file},
    {"BookBestMove", show_book_best, set_book_best},
};
}  // namespace

void print_option_features() {
    for (const XboardOption& o : option_table) o.show(o.name);
}

void set_xboard_option(const char* text) {
    const char* eq = strchr(text, '=');
    const size_t n = eq ? (size_t)(eq - text) : strlen(text);
    for (const XboardOption& o : option_table)
        if (strlen(o.name) == n && !strncmp(o.name, text, n)) o.set(eq ? eq + 1 : "");
}
