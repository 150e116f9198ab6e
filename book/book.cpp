// The opening book: positions after a move with the statistics of that
// move. Moves are not stored; the probe plays each legal move and looks the
// new position up by its hash key in the section of the side that moved.
#include "book/book.h"
#include <climits>
#include <cstdlib>
#include "frontend/engine_state.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/output.h"
#include "search/worker.h"

namespace {
const int HEADER_BYTES = 8;
const int ENTRY_BYTES = 16;
const uint16_t DEFAULT_LEARN = 100;

// Kept open for the life of the process; the counts are those read (and
// checked) at opening.
FILE* book_file = nullptr;
int w_positions = 0;
int b_positions = 0;

struct BookRow {
    Move move;
    BookEntry entry;
    int played;
};

bool find_entry(uint64_t key, int lo, int hi, BookEntry* found) {
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;  // (lo + hi) / 2 without the overflow
        BookEntry e = read_entry(mid, book_file);
        if (e.key == key) {
            *found = e;
            return true;
        }
        if (e.key < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return false;
}

// Most played first; this exchange order fixes the order of equal rows.
void order_rows(BookRow* rows, int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (rows[i].played < rows[j].played) {
                BookRow t = rows[i];
                rows[i] = rows[j];
                rows[j] = t;
            }
}

// 0 to 15: keeps equal sort values from always choosing the same move.
int random_addition() { return (int)((int64_t)15 * rand() / 2147483647); }
}  // namespace

uint64_t read_int(int n, FILE* f) {
    if (n > 8) n = 8;
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
        int c = fgetc(f);
        // Past the end (a file changed under us) reads as zero, never as EOF bits.
        if (c == EOF) c = 0;
        v |= (uint64_t)c << (8 * i);
    }
    return v;
}

BookEntry read_entry(int i, FILE* f) {
    BookEntry e = {0, 0, 0, 0, 0};
    long long offset = HEADER_BYTES + (long long)ENTRY_BYTES * i;
    if (i < 0 || offset > LONG_MAX || fseek(f, (long)offset, SEEK_SET) != 0) return e;
    e.key = read_int(8, f);
    e.wins = (uint16_t)read_int(2, f);
    e.losses = (uint16_t)read_int(2, f);
    e.draws = (uint16_t)read_int(2, f);
    e.learn = (uint16_t)read_int(2, f);
    return e;
}

bool read_book_header(FILE* f, const char* name, const char* effect, int* w, int* b) {
    *w = *b = 0;
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    if (length < HEADER_BYTES || fseek(f, 0, SEEK_SET) != 0) {
        print_out("Error (book file %s has no header): %s\n", name, effect);
        return false;
    }
    int wc = (int32_t)(uint32_t)read_int(4, f);
    int bc = (int32_t)(uint32_t)read_int(4, f);
    if (wc < 0 || bc < 0) {
        print_out("Error (book file %s has negative position counts %d %d): %s\n", name, wc, bc, effect);
        return false;
    }
    // A truncated file keeps its white section in front: cut from the end.
    long long room = (length - HEADER_BYTES) / ENTRY_BYTES;
    if ((long long)wc + bc > room) {
        int wn = wc > room ? (int)room : wc;
        int bn = bc > room - wn ? (int)(room - wn) : bc;
        print_out("Error (book file %s holds %lld entries, its header counts %d %d): using %d %d\n", name, room, wc,
                  bc, wn, bn);
        wc = wn;
        bc = bn;
    }
    *w = wc;
    *b = bc;
    return true;
}

void open_book_file(const char* name) {
    if (book_file) fclose(book_file);  // only tests open a second book
    book_file = nullptr;
    w_positions = b_positions = 0;
    engine.use_book = false;
    FILE* f = fopen(name, "rb");
    if (!f) return;
    if (!read_book_header(f, name, "playing without a book", &w_positions, &b_positions)) {
        fclose(f);
        return;
    }
    book_file = f;
    engine.use_book = true;
}

void open_book() { open_book_file("book.dat"); }

int book_positions(int side) { return side == 0 ? w_positions : b_positions; }

Move book_probe(SearchWorker& w) {
    if (!book_file) return 0;  // "book on" without a book file
    const int side = w.player;
    const int lo = side == 0 ? 0 : w_positions;
    const int hi = side == 0 ? w_positions - 1 : w_positions + b_positions - 1;
    const SearchPly& e = *w.cur;
    const int n = e.count < MAX_MOVES ? e.count : MAX_MOVES;
    BookRow rows[MAX_MOVES];
    int total = 0;
    for (int i = 0; i < n; i++) {
        BookRow& r = rows[i];
        r.move = e.moves[i];
        r.entry = BookEntry{0, 0, 0, 0, DEFAULT_LEARN};
        r.played = 0;
        w.make_move(r.move);
        BookEntry found;
        if (!is_draw(w) && find_entry(w.hkey, lo, hi, &found)) {
            int played = found.wins + found.losses + found.draws;
            if (played > 0) {
                r.entry = found;
                r.played = played;
                total += played;
            }
        }
        w.unmake_move();
    }
    order_rows(rows, n);
    if (total > 0) print_out("  Move   Played     +        -        =     Learn  Sortv\n");
    Move best = 0;
    int max = 0;
    for (int i = 0; i < n; i++) {
        const BookRow& r = rows[i];
        if (r.entry.key == 0) continue;
        const BookEntry& be = r.entry;
        int pct = (100 * be.wins + 50 * be.draws) / r.played;
        int sortv = (int)(0.01 * be.learn * r.played * pct * (1.0 / total));
        if (sortv != 0) {
            sortv += random_addition();
            if (sortv > max) {
                best = r.move;
                max = sortv;
            }
        }
        char text[16];
        move_to_long_algebraic(r.move, text);
        print_out("%6s %8d %7.2f%% %7.2f%% %7.2f%% %6d %6d\n", text, r.played, 100.0 * be.wins / r.played,
                  100.0 * be.losses / r.played, 100.0 * be.draws / r.played, be.learn, sortv);
    }
    return best;
}

void book_list(SearchWorker& w) {
    gen_legal_moves(w, *w.cur);
    book_probe(w);
}
