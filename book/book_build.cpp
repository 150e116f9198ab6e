// Building a book from the games of a PGN file, and merging two books.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book.h"
#include "platform/files.h"
#include "board/position.h"

namespace {
enum GameResult { RESULT_UNKNOWN = 0, RESULT_WHITE = 1, RESULT_BLACK = 2, RESULT_DRAW = 3 };

// One section while building: entries in order of first appearance, with an
// open-addressing index beside them so that a lookup does not scan the
// section (the written file is sorted afterwards and does not depend on it).
class BuildSection {
  public:
    std::vector<BookEntry> entries;

    // Index of the entry of key, appended when new; -1 when new and `limit`
    // entries exist already.
    int find_or_add(uint64_t key, int limit) {
        if (slots.empty()) slots.assign(1024, -1);
        size_t mask = slots.size() - 1;
        size_t s = slot_of(key, mask);
        while (slots[s] >= 0) {
            if (entries[slots[s]].key == key) return slots[s];
            s = (s + 1) & mask;
        }
        if ((long long)entries.size() >= limit) return -1;
        entries.push_back(BookEntry{key, 0, 0, 0, DEFAULT_LEARN});
        slots[s] = (int32_t)(entries.size() - 1);
        if (entries.size() * 2 > slots.size()) grow();
        return (int)entries.size() - 1;
    }

  private:
    std::vector<int32_t> slots;  // -1 empty, else an index into entries

    static size_t slot_of(uint64_t key, size_t mask) {
        return (size_t)((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    }
    void grow() {
        slots.assign(slots.size() * 2, -1);
        size_t mask = slots.size() - 1;
        for (size_t i = 0; i < entries.size(); i++) {
            size_t s = slot_of(entries[i].key, mask);
            while (slots[s] >= 0) s = (s + 1) & mask;
            slots[s] = (int32_t)i;
        }
    }
};

// 1 plain; '?' anywhere 0; '!' 4, each '!' right after it 4 times more.
// Kept modulo 2^16 like the learn value it multiplies.
uint32_t annotation_factor(const char* token) {
    if (strchr(token, '?')) return 0;
    const char* p = strchr(token, '!');
    if (!p) return 1;
    uint32_t f = 4;
    while (*++p == '!') f = (f * 4) & 0xFFFF;
    return f;
}

class PgnBuilder {
  public:
    PgnBuilder(Position& w, int size, int half_plies, BookColour color, Printer say)
        : w(w), say(say), size(size), half_plies(half_plies), color(color) {}

    BuildSection sections[2];  // 0: positions after White's moves

    // False after a fault has been printed: no book may be written.
    bool read_line(char* line) {
        line_number++;
        // Escape lines are for other programs.
        if (line[0] == '%') return true;
        if (line[0] == '[' && comment_depth == 0) {
            tag_line(line);
            return true;
        }
        if (isspace((unsigned char)line[0]) || line[0] == 0) return true;
        char* p = line;
        for (;;) {
            while (*p && strchr(" \t\r\n", *p)) p++;
            if (!*p) return true;
            char* token = p;
            while (*p && !strchr(" \t\r\n", *p)) p++;
            bool more = *p != 0;
            *p = 0;
            // A semicolon outside braces comments out the rest of the line.
            if (token[0] == ';' && comment_depth == 0) return true;
            if (!read_token(token)) return false;
            if (!more) return true;
            p++;
        }
    }

  private:
    Position& w;
    Printer say;
    const int size;
    const int half_plies;
    const BookColour color;
    int result = RESULT_UNKNOWN;
    int game = 0;
    int line_number = 0;
    int comment_depth = 0;
    int variation_depth = 0;
    int ply = 0;

    void tag_line(const char* line) {
        if (strncmp(line + 1, "Result ", 7) != 0) return;
        const char* value = strlen(line) >= 9 ? line + 9 : "";
        if (!strncmp(value, "1-0", 3)) result = RESULT_WHITE;
        else if (!strncmp(value, "0-1", 3)) result = RESULT_BLACK;
        else if (!strncmp(value, "1/2-1/2", 7)) result = RESULT_DRAW;
        else result = RESULT_UNKNOWN;
        game++;
        say("Game %d\t\r", game);
        start_game();
        // A variation left open by a broken game ends with it.
        variation_depth = 0;
    }

    void start_game() {
        w.set_start();
        ply = 0;
    }

    // Parentheses outside brace comments open and close variations, which
    // are skipped like comments. True when the token holds one.
    bool track_variations(const char* token) {
        int depth = comment_depth;
        bool seen = false;
        for (const char* c = token; *c; c++) {
            if (*c == '{') depth++;
            else if (*c == '}') depth--;
            else if (depth == 0 && *c == '(') {
                variation_depth++;
                seen = true;
            } else if (depth == 0 && *c == ')') {
                if (variation_depth > 0) variation_depth--;
                seen = true;
            }
        }
        return seen;
    }

    bool read_token(char* token) {
        bool in_variation = variation_depth > 0;
        if (track_variations(token)) in_variation = true;
        if (strchr(token, '{')) comment_depth++;
        if (strchr(token, '}')) {
            comment_depth--;
            return true;
        }
        if (comment_depth != 0 || in_variation) return true;
        if (token[0] == '$') return true;  // numeric annotation glyph
        // A move number written against its move ("12.Nf3", "4...Be7").
        char* text = token;
        if (isdigit((unsigned char)*text)) {
            char* q = text;
            while (isdigit((unsigned char)*q)) q++;
            if (*q == '.') {
                while (*q == '.') q++;
                text = q;
            }
        }
        if (!*text || strchr(text, '.') || strchr(text, '*') || (strchr(text, '-') && strchr(text, '1'))) return true;
        return play_token(text);
    }

    bool play_token(char* text) {
        const std::string shown(text);
        uint32_t factor = annotation_factor(text);
        text[strcspn(text, "?!$")] = 0;
        Move m;
        if (!parse_san(w, text, &m)) {
            say("Incorrect move %s at game %d line %d\n", shown.c_str(), game, line_number);
            char board[DIAGRAM_SIZE];
            board_diagram(w, board);
            say("%s", board);
            return false;
        }
        const int mover = w.player;
        w.make_move(m);
        if (ply < INT_MAX) ply++;  // tagless games may run on without end
        // Replaying needs neither unmake nor the repetition test, so a game
        // longer than the history restarts it at the current position.
        if (w.hply >= MAX_GAME_HPLY) w.hply = w.setup_hply = 0;
        if (ply < half_plies && result != RESULT_UNKNOWN && mover != color) return record(mover, factor);
        return true;
    }

    bool record(int mover, uint32_t factor) {
        BuildSection& s = sections[mover];
        int i = s.find_or_add(w.hkey, size);
        if (i < 0) {
            say("Book buffer overflow\n");
            return false;
        }
        BookEntry& e = s.entries[i];
        if (result == RESULT_DRAW) e.draws++;
        else if ((result == RESULT_WHITE) == (mover == 0)) e.wins++;
        else e.losses++;
        e.learn = (uint16_t)(e.learn * factor);
        return true;
    }
};

// A book is written under a temporary name beside its final one and renamed
// when complete: a failed or interrupted write leaves the old file as it was.
class BookOutput {
  public:
    explicit BookOutput(const char* name) : final_name(name) { file = create_temp_beside(name, &temp_name); }
    ~BookOutput() {
        if (file) {
            fclose(file);
            remove(temp_name.c_str());
        }
    }
    FILE* get() const { return file; }
    // Closes and renames; false (and nothing renamed) when any write failed.
    bool commit() {
        FILE* f = file;
        file = nullptr;
        return commit_temp(f, temp_name, final_name.c_str());
    }

  private:
    std::string final_name;
    std::string temp_name;
    FILE* file = nullptr;
};

bool write_book(const char* name, BuildSection* sections, Printer say) {
    BookOutput output(name);
    FILE* out = output.get();
    if (!out) {
        say("Error (cannot create book file): %s\n", name);
        return false;
    }
    int counts[2] = {(int)sections[0].entries.size(), (int)sections[1].entries.size()};
    say("\nw_positions %d\nb_positions %d\n", counts[0], counts[1]);
    say("Sorting...\n");
    for (int s = 0; s < 2; s++)
        std::sort(sections[s].entries.begin(), sections[s].entries.end(),
                  [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
    say("Writing...\n");
    bool ok = write_header(out, counts[0], counts[1]);
    for (int s = 0; s < 2; s++)
        for (const BookEntry& e : sections[s].entries) ok = ok && write_entry(out, e);
    if (!ok || !output.commit()) {
        say("Error (cannot write book file): %s\n", name);
        return false;
    }
    say("Finished\n");
    return true;
}

bool replay_games(FILE* pgn, PgnBuilder& builder, Printer say) {
    char* line = nullptr;
    size_t capacity = 0;
    bool ok = true;
    // Whole lines of any length: a line cut in two would cut a move in two.
    while (ok && read_whole_line(&line, &capacity, pgn) >= 0) ok = builder.read_line(line);
    free(line);
    // The read also ends on a read error or when memory runs out.
    if (ok && !feof(pgn)) {
        say("Error (cannot read the PGN file)\n");
        ok = false;
    }
    return ok;
}

// Truncation to an integer, kept modulo 2^16; a value beyond any integer
// (or not a number) would otherwise be undefined to convert.
uint16_t wrap16(double x) {
    if (!std::isfinite(x)) return 0;
    double r = std::fmod(std::trunc(x), 65536.0);
    if (r < 0) r += 65536.0;
    return (uint16_t)r;
}

// Reads one section's entries in file order.
class SectionReader {
    FILE* f;
    int next;
    int end;

  public:
    bool has = false;
    BookEntry entry = {0, 0, 0, 0, 0};  // as stored
    double weight;

    SectionReader(FILE* file, int first, int count, double w) : f(file), next(first), end(first + count), weight(w) {
        if (next < end) fseek(f, HEADER_BYTES + (long)ENTRY_BYTES * next, SEEK_SET);
        advance();
    }

    void advance() {
        has = next < end;
        if (!has) return;
        unsigned char b[ENTRY_BYTES] = {0};
        if (fread(b, 1, ENTRY_BYTES, f) != ENTRY_BYTES) memset(b, 0, sizeof(b));
        entry = decode_entry(b);
        next++;
    }
    BookEntry weighted() const {
        BookEntry e = entry;
        e.learn = wrap16(weight * entry.learn);
        return e;
    }
};

int merge_section(SectionReader& a, SectionReader& b, FILE* out, bool* ok) {
    int written = 0;
    while (a.has || b.has) {
        BookEntry e;
        if (a.has && b.has && a.entry.key == b.entry.key) {
            e = a.entry;
            e.wins = (uint16_t)(a.entry.wins + b.entry.wins);
            e.losses = (uint16_t)(a.entry.losses + b.entry.losses);
            e.draws = (uint16_t)(a.entry.draws + b.entry.draws);
            e.learn = wrap16(a.weight * a.entry.learn + b.weight * b.entry.learn);
            a.advance();
            b.advance();
        } else if (a.has && (!b.has || a.entry.key < b.entry.key)) {
            e = a.weighted();
            a.advance();
        } else {
            e = b.weighted();
            b.advance();
        }
        if (e.key == 0) continue;
        *ok = write_entry(out, e) && *ok;
        written++;
    }
    return written;
}
}  // namespace

int build_book(const char* pgn_name, const char* book_name, int size, int half_plies, BookColour color, Printer say) {
    FILE* pgn = fopen(pgn_name, "rt");
    if (!pgn) return 0;
    if (same_file(book_name, pgn)) {
        fclose(pgn);
        say("Error (build output %s is its input): nothing built\n", book_name);
        return 0;
    }
    if (size < 0) {
        fclose(pgn);
        say("Error (book size %d is negative)\n", size);
        return 0;
    }
    bool ok;
    try {
        // The games are replayed on a board of the builder's own: the game
        // and the search keep theirs.
        std::unique_ptr<Position> board(new Position);
        // Moves before the first game's tags are read from the start position.
        board->set_start();
        PgnBuilder builder(*board, size, half_plies, color, say);
        ok = replay_games(pgn, builder, say) && write_book(book_name, builder.sections, say);
    } catch (const std::bad_alloc&) {
        say("Error (not enough memory for the book)\n");
        ok = false;
    }
    fclose(pgn);
    return ok ? 1 : 0;
}

void merge_books(const char* book1, const char* book2, const char* book, double w1, double w2, Printer say) {
    FILE* in1 = fopen(book1, "rb");
    FILE* in2 = fopen(book2, "rb");
    std::unique_ptr<BookOutput> output;
    FILE* out = nullptr;
    int w1n, b1n, w2n, b2n;
    const char* effect = "nothing merged";
    if (!in1 || !in2) {
        // A missing file: nothing happens.
    } else if (same_file(book, in1) || same_file(book, in2)) {
        // Opening the output would empty that input before it is read.
        say("Error (merge output %s is one of its inputs): %s\n", book, effect);
    } else if (read_book_header(in1, book1, effect, &w1n, &b1n, say) && read_book_header(in2, book2, effect, &w2n, &b2n, say)) {
        output.reset(new BookOutput(book));
        out = output->get();  // an output that cannot be made: nothing happens
    }
    if (out) {
        say("Merging...\n");
        bool ok = write_header(out, 0, 0);
        SectionReader wa(in1, 0, w1n, w1), wb(in2, 0, w2n, w2);
        int w_out = merge_section(wa, wb, out, &ok);
        SectionReader ba(in1, w1n, b1n, w1), bb(in2, w2n, b2n, w2);
        int b_out = merge_section(ba, bb, out, &ok);
        ok = fseek(out, 0, SEEK_SET) == 0 && write_header(out, w_out, b_out) && ok;
        ok = ok && output->commit();
        if (ok) {
            say("%d %d positions from %s\n", w1n, b1n, book1);
            say("%d %d positions from %s\n", w2n, b2n, book2);
            say("%d %d positions  to  %s\n", w_out, b_out, book);
            say("Finished\n");
        } else {
            say("Error (cannot write book file): %s\n", book);
        }
    }
    if (in1) fclose(in1);
    if (in2) fclose(in2);
}
