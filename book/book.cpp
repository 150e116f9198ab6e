// The opening book: positions after a move with the statistics of that
// move. Moves are not stored; the probe plays each legal move and looks the
// new position up by its hash key in the section of the side that moved.
#include "book/book.h"
#include <climits>
#include <cstdlib>
#include "board/notation.h"
#include "board/rules.h"
#include "platform/system.h"

namespace {
// The open book: kept open for the life of the process; the counts are
// those read (and checked) at opening.
struct OpenBook {
    FILE* file = nullptr;
    int w_positions = 0;
    int b_positions = 0;
};
OpenBook book;

struct BookRow {
    Move move;
    BookEntry entry;
    int played;
};

bool find_entry(uint64_t key, int lo, int hi, BookEntry* found) {
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;  // (lo + hi) / 2 without the overflow
        BookEntry e = read_entry(mid, book.file);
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
int random_addition() { return (int)((int64_t)15 * random_number() / RANDOM_NUMBER_MAX); }
}  // namespace

bool open_book_file(const char* name, Printer say) {
    if (book.file) fclose(book.file);  // only tests open a second book
    book = OpenBook();
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    if (!read_book_header(f, name, "playing without a book", &book.w_positions, &book.b_positions, say)) {
        fclose(f);
        return false;
    }
    book.file = f;
    return true;
}

bool open_book(Printer say) { return open_book_file("book.dat", say); }

int book_positions(int side) { return side == 0 ? book.w_positions : book.b_positions; }

Move book_probe(Position& p, const MoveList& legal, Printer say) {
    if (!book.file) return 0;  // "book on" without a book file
    const int side = p.player;
    const int lo = side == 0 ? 0 : book.w_positions;
    const int hi = side == 0 ? book.w_positions - 1 : book.w_positions + book.b_positions - 1;
    const int n = legal.count < MAX_MOVES ? legal.count : MAX_MOVES;
    BookRow rows[MAX_MOVES];
    int total = 0;
    for (int i = 0; i < n; i++) {
        BookRow& r = rows[i];
        r.move = legal.moves[i];
        r.entry = BookEntry{0, 0, 0, 0, DEFAULT_LEARN};
        r.played = 0;
        p.make_move(r.move);
        BookEntry found;
        if (!is_draw(p) && find_entry(p.hkey, lo, hi, &found)) {
            int played = found.wins + found.losses + found.draws;
            if (played > 0) {
                r.entry = found;
                r.played = played;
                total += played;
            }
        }
        p.unmake_move();
    }
    order_rows(rows, n);
    if (total > 0) say("  Move   Played     +        -        =     Learn  Sortv\n");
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
        say("%6s %8d %7.2f%% %7.2f%% %7.2f%% %6d %6d\n", text, r.played, 100.0 * be.wins / r.played,
            100.0 * be.losses / r.played, 100.0 * be.draws / r.played, be.learn, sortv);
    }
    return best;
}

void book_list(Position& p, Printer say) {
    MoveList legal;
    gen_legal_moves(p, legal);
    book_probe(p, legal, say);
}
