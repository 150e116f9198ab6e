// Reading Polyglot books: the key of a position, the move words, the file
// (checked when it is opened, then searched by key on every probe)
// and the choice among a position's book moves.
#include "book/polyglot.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include "board/notation.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {
// Offsets into polyglot_random.
const int RANDOM_CASTLE = 768;
const int RANDOM_EN_PASSANT = 772;
const int RANDOM_TURN = 780;

// The format's kind of a man: 2 × (pawn 0, knight 1, bishop 2, rook 3,
// queen 4, king 5) + 1 for White.
const int kind_of_type[7] = {-1, 5, 4, 3, 2, 1, 0};  // by PieceType

int polyglot_kind(int code) {
    int colour = piece_colour(code);
    return 2 * kind_of_type[piece_type[code]] + (colour == 0 ? 1 : 0);
}

// The promotion field's piece types.
const int promotion_type[8] = {0, KNIGHT, BISHOP, ROOK, QUEEN, -1, -1, -1};

uint64_t get_be(const unsigned char* b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | b[i];
    return v;
}

// The open book: a descriptor kept open until another book is chosen.
struct OpenPolyglotBook {
    int fd = -1;
    int64_t count = 0;
};
OpenPolyglotBook book;

bool read_at(int64_t index, unsigned char* bytes, int entries) {
    size_t want = (size_t)entries * POLYGLOT_ENTRY_BYTES;
    size_t got = 0;
    while (got < want) {
        int64_t n = read_file_at(book.fd, bytes + got, want - got, index * POLYGLOT_ENTRY_BYTES + (int64_t)got);
        if (n <= 0) return false;
        got += (size_t)n;
    }
    return true;
}

bool key_at(int64_t index, uint64_t* key) {
    unsigned char b[POLYGLOT_ENTRY_BYTES];
    if (!read_at(index, b, 1)) return false;
    *key = get_be(b, 8);
    return true;
}

const int CHECK_BLOCK = 4096;  // entries read at once

// Entries [from, from + count) in blocks: every key at least `*last` and the
// one before it. False with the reason's words in `why` (the index of the
// first entry out of order in *bad).
bool check_run(int64_t from, int64_t count, uint64_t* last, const char** why, int64_t* bad) {
    static unsigned char bytes[CHECK_BLOCK * POLYGLOT_ENTRY_BYTES];
    for (int64_t i = from; i < from + count; i += CHECK_BLOCK) {
        int n = from + count - i < CHECK_BLOCK ? (int)(from + count - i) : CHECK_BLOCK;
        if (!read_at(i, bytes, n)) {
            *why = "cannot be read";
            return false;
        }
        for (int k = 0; k < n; k++) {
            uint64_t key = get_be(bytes + k * POLYGLOT_ENTRY_BYTES, 8);
            if (key < *last) {
                *why = "is not sorted by key";
                *bad = i + k;
                return false;
            }
            *last = key;
        }
    }
    return true;
}

// Books up to this many entries (64 MB) are checked whole, in some
// milliseconds. A larger one would hold the engine for seconds per
// gigabyte, in a search's time when a GUI chooses it then: only its first
// and last blocks and evenly spaced entries between them are checked. That
// is enough for safety, since a probe is a bounded binary search whose
// entries must be legal moves of the position; it only finds less in a
// file that is out of order where no check looked.
const int64_t WHOLE_CHECK_ENTRIES = 4 << 20;
const int64_t SAMPLED_ENTRIES = 4096;

bool check_sorted(int64_t count, const char** why, int64_t* bad) {
    uint64_t last = 0;
    if (count <= WHOLE_CHECK_ENTRIES) return check_run(0, count, &last, why, bad);
    if (!check_run(0, CHECK_BLOCK, &last, why, bad)) return false;
    const int64_t tail = count - CHECK_BLOCK;
    const int64_t step = (tail - CHECK_BLOCK) / SAMPLED_ENTRIES;
    for (int64_t s = 1; s < SAMPLED_ENTRIES; s++)
        if (!check_run(CHECK_BLOCK + step * s, 1, &last, why, bad)) return false;
    return check_run(tail, CHECK_BLOCK, &last, why, bad);
}

struct PolyglotRow {
    PolyglotEntry entry;
    Move move;  // 0: not a legal move here
};

// Weighted at random, or the heaviest; only legal moves of positive weight.
Move choose(const PolyglotRow* rows, int n, bool best_only) {
    uint64_t total = 0;
    int best = -1;
    for (int i = 0; i < n; i++) {
        if (!rows[i].move || rows[i].entry.weight == 0) continue;
        total += rows[i].entry.weight;
        if (best < 0 || rows[i].entry.weight > rows[best].entry.weight) best = i;
    }
    if (total == 0) return 0;
    if (best_only) return rows[best].move;
    uint64_t r = (uint64_t)random_number() * total / ((uint64_t)RANDOM_NUMBER_MAX + 1);
    for (int i = 0; i < n; i++) {
        if (!rows[i].move || rows[i].entry.weight == 0) continue;
        if (r < rows[i].entry.weight) return rows[i].move;
        r -= rows[i].entry.weight;
    }
    return 0;
}
}  // namespace

PolyglotEntry decode_polyglot_entry(const unsigned char* b) {
    return PolyglotEntry{get_be(b, 8), (uint16_t)get_be(b + 8, 2), (uint16_t)get_be(b + 10, 2),
                         (uint32_t)get_be(b + 12, 4)};
}

uint64_t polyglot_key(const Position& p) {
    uint64_t key = 0;
    for (int sq = 0; sq < 128; sq++) {
        if (!on_board(sq)) continue;
        int code = p.board[sq];
        if (code < WKING || code > BPAWN) continue;
        key ^= polyglot_random[64 * polyglot_kind(code) + 8 * rank_of(sq) + file_of(sq)];
    }
    for (int bit = 0; bit < 4; bit++)
        if (p.castle & (1 << bit)) key ^= polyglot_random[RANDOM_CASTLE + bit];
    if (p.epsquare) {
        // Only when a pawn of the side to move stands beside the pushed
        // pawn, whether or not its capture would be legal.
        const int pushed = p.epsquare - pawn_dir[p.player];
        const int own_pawn = piece_code(p.player, PAWN);
        const bool beside = (on_board(pushed - 1) && p.board[pushed - 1] == own_pawn) ||
                            (on_board(pushed + 1) && p.board[pushed + 1] == own_pawn);
        if (beside) key ^= polyglot_random[RANDOM_EN_PASSANT + file_of(p.epsquare)];
    }
    if (p.player == 0) key ^= polyglot_random[RANDOM_TURN];
    return key;
}

Move polyglot_move(const Position& p, uint16_t code, const MoveList& legal) {
    const int to = sq88((code >> 3) & 7, code & 7);
    const int from = sq88((code >> 9) & 7, (code >> 6) & 7);
    const int promo = promotion_type[(code >> 12) & 7];
    if (promo < 0 || from == to) return 0;
    int want_to = to;
    const int side = p.player;
    // The king taking its own castling rook is castling; the engine's
    // castling move is the king's move to its castling square.
    if (p.board[from] == piece_code(side, KING) && p.board[to] == piece_code(side, ROOK))
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; wing++)
            if ((p.castle & castle_right(side, wing)) && p.castle_rook[castle_index(side, wing)] == to)
                want_to = castle_king_target(side, wing);
    for (int i = 0; i < legal.count; i++) {
        Move m = legal.moves[i];
        if (move_from(m) != from || move_to(m) != want_to) continue;
        int type = move_promotion(m) ? piece_type[move_promotion(m)] : 0;
        if (type == promo) return m;
    }
    return 0;
}

void polyglot_move_text(uint16_t code, char* buf) {
    buf[0] = (char)('a' + ((code >> 6) & 7));
    buf[1] = (char)('1' + ((code >> 9) & 7));
    buf[2] = (char)('a' + (code & 7));
    buf[3] = (char)('1' + ((code >> 3) & 7));
    buf[4] = " nbrq???"[(code >> 12) & 7];
    buf[buf[4] == ' ' ? 4 : 5] = 0;
}

bool open_polyglot_book(const char* path, Printer say) {
    close_polyglot_book();
    // Not blocking: a named pipe given as a book must not hang the engine.
    int fd = open_read_only(path);
    if (fd < 0) {
        say("Error (book file %s cannot be opened: %s): playing without a book\n", path, strerror(errno));
        return false;
    }
    int64_t size = 0;
    bool regular = false;
    const char* why = nullptr;
    if (!file_status(fd, &size, &regular)) why = "cannot be read";
    else if (!regular) why = "is not a regular file";
    else if (size == 0) why = "is empty";
    if (why) {
        say("Error (book file %s %s): playing without a book\n", path, why);
        close_file(fd);
        return false;
    }
    if (size % POLYGLOT_ENTRY_BYTES != 0) {
        say("Error (book file %s has %lld bytes, not whole 16-byte entries): playing without a book\n", path,
            (long long)size);
        close_file(fd);
        return false;
    }
    book.fd = fd;
    book.count = size / POLYGLOT_ENTRY_BYTES;
    int64_t bad = -1;
    if (!check_sorted(book.count, &why, &bad)) {
        if (bad >= 0) say("Error (book file %s %s at entry %lld): playing without a book\n", path, why, (long long)bad);
        else say("Error (book file %s %s): playing without a book\n", path, why);
        close_polyglot_book();
        return false;
    }
    return true;
}

void close_polyglot_book() {
    if (book.fd >= 0) close_file(book.fd);
    book = OpenPolyglotBook();
}

bool polyglot_book_open() { return book.fd >= 0; }

int64_t polyglot_entry_count() { return book.count; }

int polyglot_entries(uint64_t key, PolyglotEntry* out, int max) {
    if (book.fd < 0) return 0;
    // The first entry whose key is not below the one sought.
    int64_t lo = 0, hi = book.count;
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        uint64_t k;
        if (!key_at(mid, &k)) return 0;
        if (k < key) lo = mid + 1;
        else hi = mid;
    }
    int n = 0;
    unsigned char b[POLYGLOT_ENTRY_BYTES];
    for (int64_t i = lo; i < book.count && n < max; i++) {
        if (!read_at(i, b, 1)) break;
        PolyglotEntry e = decode_polyglot_entry(b);
        if (e.key != key) break;
        out[n++] = e;
    }
    return n;
}

Move polyglot_probe(Position& p, const MoveList& legal, bool best_only, Printer say) {
    PolyglotEntry entries[POLYGLOT_MAX_ENTRIES];
    const uint64_t key = polyglot_key(p);
    const int n = polyglot_entries(key, entries, POLYGLOT_MAX_ENTRIES);
    if (n == 0) return 0;
    PolyglotRow rows[POLYGLOT_MAX_ENTRIES];
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        rows[i].entry = entries[i];
        rows[i].move = polyglot_move(p, entries[i].move, legal);
        if (rows[i].move) total += entries[i].weight;
    }
    say("Polyglot book: %d %s for key %016llx\n", n, n == 1 ? "entry" : "entries", (unsigned long long)key);
    say("   Move   Weight   Share\n");
    for (int i = 0; i < n; i++) {
        const PolyglotRow& r = rows[i];
        char text[16];
        if (r.move) {
            move_to_long_algebraic(r.move, text);
            say("%7s %8u %6.2f%%\n", text, (unsigned)r.entry.weight, total ? 100.0 * r.entry.weight / total : 0.0);
        } else {
            polyglot_move_text(r.entry.move, text);
            say("%7s %8u       -  not legal here\n", text, (unsigned)r.entry.weight);
        }
    }
    return choose(rows, n, best_only);
}
