#include "book/book_select.h"
#include <cstdio>
#include <cstring>
#include "board/rules.h"
#include "book/book.h"
#include "book/polyglot.h"

namespace {
struct BookChoice {
    bool polyglot = false;
    char path[4096] = "";  // as given
    bool best_move = false;
};
BookChoice choice;

bool means_own_book(const char* path) {
    return !*path || !strcmp(path, "<empty>") || !strcmp(path, "none");
}
}  // namespace

bool select_book_file(const char* path, Printer say) {
    // A cut name would be another file: refused whole, the choice unchanged.
    if (strlen(path) >= sizeof(choice.path)) {
        say("Error (book file name longer than %d characters): not changed\n", (int)sizeof(choice.path) - 1);
        return false;
    }
    close_polyglot_book();
    choice.polyglot = !means_own_book(path);
    snprintf(choice.path, sizeof(choice.path), "%s", choice.polyglot ? path : "");
    if (!choice.polyglot) return false;
    if (!open_polyglot_book(path, say)) return false;
    const long long n = polyglot_entry_count();
    say("Polyglot book %s: %lld %s\n", path, n, n == 1 ? "entry" : "entries");
    return true;
}

const char* selected_book_file() { return choice.path; }

void reset_book_choice() {
    close_polyglot_book();
    choice = BookChoice();
}

void set_book_best_move(bool on) { choice.best_move = on; }
bool book_best_move() { return choice.best_move; }

Move probe_selected_book(Position& p, const MoveList& legal, Printer say) {
    if (!choice.polyglot) return book_probe(p, legal, say);
    return polyglot_probe(p, legal, choice.best_move, say);
}

void list_selected_book(Position& p, Printer say) {
    if (!choice.polyglot) {
        book_list(p, say);
        return;
    }
    MoveList legal;
    gen_legal_moves(p, legal);
    polyglot_probe(p, legal, choice.best_move, say);
}
