// The opening book: the file read back byte by byte, building from PGN text
// (annotations, comments, variations, results), merging, and the probe's
// table and choice.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "book/book.h"
#include "engine_setup.h"
#include "frontend/engine_state.h"
#include "board/notation.h"
#include "board/rules.h"
#include "frontend/game.h"
#include "frontend/output.h"
#include "temp_files.h"

namespace {

// ---- files ----

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string fixture(const char* name) { return read_file(std::string(TEST_DATA_DIR) + "/" + name); }

// ---- an independent reader and writer of the book format ----

uint64_t get_le(const std::string& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint64_t)(unsigned char)b[at + i] << (8 * i);
    return v;
}

void put_le(std::string& b, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back((char)(v >> (8 * i)));
}

struct BookImage {
    int32_t w_count = 0;
    int32_t b_count = 0;
    std::vector<BookEntry> sections[2];
};

BookImage load_book(const std::string& path) {
    std::string b = read_file(path);
    BookImage img;
    EXPECT_GE(b.size(), 8u) << path;
    if (b.size() < 8) return img;
    img.w_count = (int32_t)get_le(b, 0, 4);
    img.b_count = (int32_t)get_le(b, 4, 4);
    EXPECT_EQ(b.size(), 8u + 16u * (img.w_count + img.b_count)) << path;
    for (int i = 0; i < img.w_count + img.b_count && 8 + 16 * (size_t)(i + 1) <= b.size(); i++) {
        size_t at = 8 + 16 * (size_t)i;
        BookEntry e{get_le(b, at, 8), (uint16_t)get_le(b, at + 8, 2), (uint16_t)get_le(b, at + 10, 2),
                    (uint16_t)get_le(b, at + 12, 2), (uint16_t)get_le(b, at + 14, 2)};
        img.sections[i < img.w_count ? 0 : 1].push_back(e);
    }
    return img;
}

std::string book_bytes(const std::vector<BookEntry>& white, const std::vector<BookEntry>& black, int32_t w_count,
                       int32_t b_count) {
    std::string b;
    put_le(b, (uint32_t)w_count, 4);
    put_le(b, (uint32_t)b_count, 4);
    for (const auto* s : {&white, &black})
        for (const BookEntry& e : *s) {
            put_le(b, e.key, 8);
            put_le(b, e.wins, 2);
            put_le(b, e.losses, 2);
            put_le(b, e.draws, 2);
            put_le(b, e.learn, 2);
        }
    return b;
}

std::string book_bytes(const std::vector<BookEntry>& white, const std::vector<BookEntry>& black) {
    return book_bytes(white, black, (int32_t)white.size(), (int32_t)black.size());
}

std::vector<BookEntry> sorted(std::vector<BookEntry> v) {
    std::sort(v.begin(), v.end(), [](const BookEntry& a, const BookEntry& b) { return a.key < b.key; });
    return v;
}

const BookEntry* find(const std::vector<BookEntry>& s, uint64_t key) {
    for (const BookEntry& e : s)
        if (e.key == key) return &e;
    return nullptr;
}

// ---- positions ----

// Plays SAN moves from the start position on a worker of the test's own.
SearchWorker& play(const std::vector<std::string>& moves) {
    SearchWorker& w = test_worker();
    w.set_start();
    w.ply = 0;
    w.cur = w.stack;
    for (const std::string& s : moves) {
        char text[32];
        snprintf(text, sizeof(text), "%s", s.c_str());
        Move m = 0;
        EXPECT_TRUE(parse_san(w, text, &m)) << s;
        if (!m) break;
        w.make_move(m);
    }
    return w;
}

uint64_t key_after(const std::vector<std::string>& moves) { return play(moves).hkey; }

std::string long_text(Move m) {
    char buf[16];
    move_to_long_algebraic(m, buf);
    return buf;
}

// ---- running the commands with their output ----

struct BuildRun {
    int result;
    std::string out;
};

BuildRun build_text(const std::string& pgn, const std::string& book, int size = 10000, int half_plies = 20,
               int color = 2) {
    engine_setup();
    std::string pgn_path = temp_path("input.pgn");
    write_file(pgn_path, pgn);
    remove(book.c_str());
    testing::internal::CaptureStdout();
    int r = build_book(pgn_path.c_str(), book.c_str(), size, half_plies, (BookColour)color, print_out);
    return BuildRun{r, testing::internal::GetCapturedStdout()};
}

std::string merge(const std::string& a, const std::string& b, const std::string& out, double w1, double w2) {
    remove(out.c_str());
    testing::internal::CaptureStdout();
    merge_books(a.c_str(), b.c_str(), out.c_str(), w1, w2, print_out);
    return testing::internal::GetCapturedStdout();
}

struct Row {
    std::string move;
    int played;
    double win, loss, draw;
    int learn, sortv;
};

struct Probe {
    Move choice;
    bool header;
    std::vector<Row> rows;
    std::string out;
};

Probe probe(SearchWorker& w) {
    testing::internal::CaptureStdout();
    Move m = book_probe(w, *w.cur, print_out);
    Probe p{m, false, {}, testing::internal::GetCapturedStdout()};
    std::istringstream in(p.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Move   Played") != std::string::npos) {
            p.header = true;
            continue;
        }
        Row r;
        char move[16];
        if (sscanf(line.c_str(), "%15s %d %lf%% %lf%% %lf%% %d %d", move, &r.played, &r.win, &r.loss, &r.draw,
                   &r.learn, &r.sortv) == 7) {
            r.move = move;
            p.rows.push_back(r);
        }
    }
    return p;
}

Probe probe_after(const std::string& book, const std::vector<std::string>& moves) {
    open_book_file(book.c_str(), print_out);
    SearchWorker& w = play(moves);
    gen_legal_moves(w, *w.cur);
    return probe(w);
}

int count_lines(const std::string& text, const char* what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::string pgn_game(const std::string& result, const std::string& moves) {
    return "[Event \"t\"]\n[Result \"" + result + "\"]\n\n" + moves + "\n\n";
}

// ---- the test's own replay of a simple PGN, for expected counts ----

struct Expected {
    std::map<uint64_t, BookEntry> sections[2];
};

Expected replay(const std::string& pgn, int half_plies, int color) {
    Expected x;
    std::istringstream in(pgn);
    std::string line;
    int result = 0, ply = 0;
    SearchWorker* w = &play({});
    while (std::getline(in, line)) {
        if (line.rfind("[Result \"", 0) == 0) {
            std::string v = line.substr(9);
            result = v.rfind("1-0", 0) == 0 ? 1 : v.rfind("0-1", 0) == 0 ? 2 : v.rfind("1/2-1/2", 0) == 0 ? 3 : 0;
            w = &play({});
            ply = 0;
            continue;
        }
        if (line.empty() || line[0] == '[') continue;
        std::istringstream words(line);
        std::string t;
        while (words >> t) {
            if (t.back() == '.' || t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*") continue;
            char text[32];
            snprintf(text, sizeof(text), "%s", t.c_str());
            Move m = 0;
            EXPECT_TRUE(parse_san(*w, text, &m)) << t;
            int mover = w->player;
            w->make_move(m);
            ply++;
            if (ply >= half_plies || result == 0 || mover == color) continue;
            auto it = x.sections[mover].find(w->hkey);
            if (it == x.sections[mover].end())
                it = x.sections[mover].emplace(w->hkey, BookEntry{w->hkey, 0, 0, 0, 100}).first;
            BookEntry& e = it->second;
            if (result == 3) e.draws++;
            else if ((result == 1) == (mover == 0)) e.wins++;
            else e.losses++;
        }
    }
    return x;
}

void expect_same_entries(const std::vector<BookEntry>& got, const std::vector<BookEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].wins, want[i].wins) << i;
        EXPECT_EQ(got[i].losses, want[i].losses) << i;
        EXPECT_EQ(got[i].draws, want[i].draws) << i;
        EXPECT_EQ(got[i].learn, want[i].learn) << i;
    }
}

}  // namespace

// ---------------- file format and reading ----------------

TEST(BookFile, ReadIntAssemblesLittleEndian) {
    std::string path = temp_path("bytes.bin");
    write_file(path, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xf0\xff", 10));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(read_int(2, f), 0x0201u);
    EXPECT_EQ(read_int(4, f), 0x06050403u);
    EXPECT_EQ(read_int(2, f), 0x0807u);
    EXPECT_EQ(read_int(2, f), 0xfff0u);
    EXPECT_EQ(read_int(2, f), 0u);  // past the end: zero bytes
    fseek(f, 0, SEEK_SET);
    EXPECT_EQ(read_int(8, f), 0x0807060504030201ull);
    fclose(f);
}

TEST(BookFile, ReadEntryFindsEntryIAcrossBothSections) {
    std::vector<BookEntry> white = {{0x1111, 1, 2, 3, 4}, {0x2222, 5, 6, 7, 8}};
    std::vector<BookEntry> black = {{0xfedcba9876543210ull, 65535, 0, 9, 100}};
    std::string path = temp_path("entries.dat");
    write_file(path, book_bytes(white, black));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<BookEntry> all = white;
    all.push_back(black[0]);
    for (int i = 2; i >= 0; i--) {  // out of order: each read seeks
        BookEntry e = read_entry(i, f);
        EXPECT_EQ(e.key, all[i].key);
        EXPECT_EQ(e.wins, all[i].wins);
        EXPECT_EQ(e.losses, all[i].losses);
        EXPECT_EQ(e.draws, all[i].draws);
        EXPECT_EQ(e.learn, all[i].learn);
    }
    EXPECT_EQ(read_entry(3, f).key, 0u);
    EXPECT_EQ(read_entry(-1, f).key, 0u);
    fclose(f);
}

TEST(BookFile, MissingFileMeansNoBookAndNoMessage) {
    engine_setup();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(open_book_file(temp_path("no_such_book.dat").c_str(), print_out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // "book on" without a file: the probe answers nothing.
    engine.use_book = true;
    SearchWorker& w = play({});
    gen_legal_moves(w, *w.cur);
    Probe p = probe(w);
    EXPECT_EQ(p.choice, 0u);
    EXPECT_EQ(p.out, "");
}

TEST(BookFile, DamagedFilesAreCutToWhatTheyHoldOrRefused) {
    engine_setup();
    const uint64_t e4 = key_after({"e4"});
    const uint64_t d4 = key_after({"d4"});
    const uint64_t e4e5 = key_after({"e4", "e5"});
    std::vector<BookEntry> white = sorted({{e4, 5, 0, 0, 100}, {d4, 0, 0, 3, 100}});
    std::vector<BookEntry> black = {{e4e5, 2, 1, 0, 100}};
    const std::string full = book_bytes(white, black);
    struct Case {
        const char* name;
        std::string bytes;
        bool usable;
        int w, b;
        int lines;
        bool sections_intact;  // each section sorted and whole, so that every entry is found
    };
    const Case cases[] = {
        {"valid", full, true, 2, 1, 0, true},
        {"valid with trailing bytes", full + std::string("1234567", 7), true, 2, 1, 0, true},
        {"empty", "", false, 0, 0, 1, true},
        {"shorter than the header", std::string("\x02\x00\x00", 3), false, 0, 0, 1, true},
        {"header only", book_bytes({}, {}, 0, 0), true, 0, 0, 0, true},
        {"negative white count", book_bytes(white, black, -1, 1), false, 0, 0, 1, true},
        {"negative black count", book_bytes(white, black, 2, INT32_MIN), false, 0, 0, 1, true},
        {"counts far beyond the file", book_bytes(white, black, 1000000, 1000000), true, 3, 0, 1, false},
        {"black section cut", full.substr(0, full.size() - 16), true, 2, 0, 1, true},
        {"entry cut in the middle", full.substr(0, full.size() - 5), true, 2, 0, 1, true},
        {"white section cut", full.substr(0, 8 + 16 + 3), true, 1, 0, 1, true},
        {"largest counts", book_bytes(white, black, INT32_MAX, INT32_MAX), true, 3, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path("damaged.dat");
        write_file(path, c.bytes);
        testing::internal::CaptureStdout();
        bool usable = open_book_file(path.c_str(), print_out);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(usable, c.usable);
        EXPECT_EQ(book_positions(0), c.w);
        EXPECT_EQ(book_positions(1), c.b);
        EXPECT_EQ(count_lines(out, "\n"), c.lines) << out;
        // Probing a damaged book finds what it holds and nothing else.
        for (const std::vector<std::string>& at : {std::vector<std::string>{}, std::vector<std::string>{"e4"}}) {
            SearchWorker& w = play(at);
            gen_legal_moves(w, *w.cur);
            Probe p = probe(w);
            if (!c.sections_intact) continue;
            int expected_rows = at.empty() ? c.w : c.b;
            EXPECT_EQ((int)p.rows.size(), expected_rows);
            if (expected_rows > 0) {
                EXPECT_NE(p.choice, 0u);
            }
        }
    }
}

// ---------------- building ----------------

TEST(BookBuild, RoundTripMatchesAnIndependentReplay) {
    const std::string pgn = fixture("book_games.pgn");
    for (int color : {2, 1, 0}) {
        for (int half_plies : {12, 5, 1}) {
            SCOPED_TRACE("color " + std::to_string(color) + " half_plies " + std::to_string(half_plies));
            std::string book = temp_path("round_trip.dat");
            BuildRun r = build_text(pgn, book, 10000, half_plies, color);
            ASSERT_EQ(r.result, 1) << r.out;
            Expected x = replay(pgn, half_plies, color);
            BookImage img = load_book(book);
            for (int s = 0; s < 2; s++) {
                std::vector<BookEntry> want;
                for (const auto& kv : x.sections[s]) want.push_back(kv.second);  // map order: key ascending
                expect_same_entries(img.sections[s], want);
            }
            // The printed counts are those of the file.
            char counts[64];
            snprintf(counts, sizeof(counts), "\nw_positions %d\nb_positions %d\n", img.w_count, img.b_count);
            EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
            EXPECT_EQ(count_lines(r.out, "Game "), 9);
            EXPECT_NE(r.out.find("Sorting...\nWriting...\nFinished\n"), std::string::npos);
            // The engine's reader gives the same entries.
            open_book_file(book.c_str(), print_out);
            FILE* f = fopen(book.c_str(), "rb");
            ASSERT_TRUE(f);
            for (int i = 0; i < img.w_count + img.b_count; i++) {
                const BookEntry& want = i < img.w_count ? img.sections[0][i] : img.sections[1][i - img.w_count];
                BookEntry got = read_entry(i, f);
                EXPECT_EQ(got.key, want.key);
                EXPECT_EQ(got.draws, want.draws);
            }
            fclose(f);
        }
    }
}

TEST(BookBuild, FixtureNumbersAreThoseOfItsGames) {
    // Checks the replay above against facts of the fixture that need no replay.
    std::string book = temp_path("facts.dat");
    ASSERT_EQ(build_text(fixture("book_games.pgn"), book, 10000, 20, 2).result, 1);
    BookImage img = load_book(book);
    const BookEntry* e4 = find(img.sections[0], key_after({"e4"}));
    ASSERT_TRUE(e4);
    // Games 1, 4, 8, 9 won by White, 6 drawn, 5 unfinished.
    EXPECT_EQ(e4->wins, 4);
    EXPECT_EQ(e4->losses, 0);
    EXPECT_EQ(e4->draws, 1);
    // Games 2 and 3 meet after three moves each (a transposition).
    const BookEntry* nimzo = find(img.sections[1], key_after({"d4", "Nf6", "c4", "e6", "Nc3", "Bb4"}));
    ASSERT_TRUE(nimzo);
    EXPECT_EQ(nimzo->wins, 1);
    EXPECT_EQ(nimzo->draws, 1);
    EXPECT_EQ(nimzo->losses, 0);
    // The mate of game 7 is a black win.
    const BookEntry* mate = find(img.sections[1], key_after({"f3", "e5", "g4", "Qh4#"}));
    ASSERT_TRUE(mate);
    EXPECT_EQ(mate->wins, 1);
    // The unfinished game's own move leaves nothing.
    EXPECT_FALSE(find(img.sections[0], key_after({"e4", "e5", "Nf3", "Nc6", "Bc4"})));
}

TEST(BookBuild, AnnotationsSetLearn) {
    struct Case {
        const char* move;
        int learn;
    };
    const Case cases[] = {
        {"e4", 100},   {"e4!", 400},   {"e4!!", 1600},   {"e4!!!", 6400}, {"e4!!!!", 25600},
        {"e4!!!!!", 36864},  // 102400 modulo 2^16
        {"e4?", 0},    {"e4??", 0},    {"e4!?", 0},      {"e4?!", 0},     {"e4+!", 400},
    };
    const uint64_t key = key_after({"e4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        std::string book = temp_path("learn.dat");
        BuildRun r = build_text(pgn_game("1-0", std::string("1. ") + c.move + " e5 1-0"), book);
        ASSERT_EQ(r.result, 1) << r.out;
        BookImage img = load_book(book);
        const BookEntry* e = find(img.sections[0], key);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->learn, c.learn);
        EXPECT_EQ(e->wins, 1);
    }
}

TEST(BookBuild, LaterQuestionMarkMakesLearnZeroForGood) {
    std::string book = temp_path("learn_seq.dat");
    const uint64_t key = key_after({"e4"});
    struct Step {
        const char* games;
        int learn;
        int played;
    };
    const Step steps[] = {
        {"e4!", 400, 1},
        {"e4! e4", 400, 2},
        {"e4! e4?", 0, 2},
        {"e4! e4? e4!", 0, 3},
        {"e4! e4? e4!!", 0, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.games);
        std::string pgn;
        std::istringstream in(s.games);
        std::string move;
        while (in >> move) pgn += pgn_game("1/2-1/2", "1. " + move + " e5 1/2-1/2");
        ASSERT_EQ(build_text(pgn, book).result, 1);
        BookImage img = load_book(book);
        const BookEntry* e = find(img.sections[0], key);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->learn, s.learn);
        EXPECT_EQ(e->draws, s.played);
    }
}

TEST(BookBuild, EquivalentSpellingsGiveTheSameFile) {
    const std::string tags = "[Event \"t\"]\n[Result \"1-0\"]\n\n";
    const std::string plain = "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n";
    std::string long_comment = "{" + std::string(5000, 'x') + "}";
    std::string many_tokens = "{";
    for (int i = 0; i < 1000; i++) many_tokens += " w" + std::to_string(i);
    many_tokens += " }";
    // A line whose move "Nf3" spans bytes 2045 to 2047.
    std::string across = "1. e4 e5 {";
    across += std::string(2045 - 2 - across.size(), 'x') + "} ";
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"one move a line", tags + "1.\ne4\ne5\n2.\nNf3\nNc6\n3.\nBb5\na6\n4.\nBa4\nNf6\n1-0\n"},
        {"carriage returns", tags + "1. e4 e5 2. Nf3\r\nNc6 3. Bb5 a6 4. Ba4 Nf6 1-0\r\n"},
        {"tabs", tags + "1.\te4\te5\t2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"numbers against moves", tags + "1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Ba4 Nf6 1-0\n"},
        {"black numbers", tags + "1. e4 1... e5 2. Nf3 2...Nc6 3. Bb5 3..a6 4. Ba4 4...Nf6 1-0\n"},
        {"brace comments", tags + "{start} 1. e4 {one} e5 { two words } 2. Nf3 Nc6 {x}3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"comment over lines with moves inside",
         tags + "1. e4 e5 { a comment\nover 2. d4 d5 three\nlines 3. c4 } 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"variations", tags + "1. e4 (1. d4 d5 2. c4) e5 2. Nf3 (2. f4 exf4) Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"nested variations",
         tags + "1. e4 e5 (1... c5 2. Nf3 (2. c3 d5 (2... Nf6 3. e5)) d6) 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"variation over lines", tags + "1. e4 e5 2. Nf3 (2. Bc4\nNf6 3. d3\n) Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"parentheses inside comments", tags + "1. e4 {a ( b} e5 ({)} 1... c5) 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"glyphs", tags + "1. e4 $1 e5 $2 2. Nf3 $14 Nc6 $10 3. Bb5 $18 a6 4. Ba4 Nf6$6 1-0\n"},
        {"escape lines", "% first line\n" + tags + "1. e4 e5 2. Nf3 Nc6\n%3. d4 exd4\n3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"semicolon comments", tags + "1. e4 e5 2. Nf3 ; 2... d6 (is\nNc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"lines starting with blanks ignored", tags + "1. e4 e5 2. Nf3 Nc6\n   3. d4 exd4\n3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"a long line", tags + long_comment + " 1. e4 " + long_comment + " e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"a move across byte 2048", tags + across + "Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"many tokens on a line", tags + many_tokens + " 1. e4 e5 " + many_tokens + " 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 1-0\n"},
        {"no line end at the end", tags + "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6"},
    };
    std::string want_path = temp_path("plain.dat");
    BuildRun base = build_text(tags + plain, want_path);
    ASSERT_EQ(base.result, 1) << base.out;
    const std::string want = read_file(want_path);
    ASSERT_EQ(load_book(want_path).w_count, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = temp_path("variant.dat");
        BuildRun r = build_text(c.text, path);
        ASSERT_EQ(r.result, 1) << r.out;
        EXPECT_TRUE(read_file(path) == want);
    }
}

TEST(BookBuild, AnnotatedFixtureEqualsItsPlainMainLine) {
    // Variations, glyphs, comments before moves and an escape line.
    std::string a = temp_path("annotated.dat"), b = temp_path("annotated_plain.dat");
    BuildRun ra = build_text(fixture("book_annotated.pgn"), a);
    BuildRun rb = build_text(fixture("book_annotated_plain.pgn"), b);
    ASSERT_EQ(ra.result, 1) << ra.out;
    ASSERT_EQ(rb.result, 1) << rb.out;
    EXPECT_TRUE(read_file(a) == read_file(b));
    BookImage img = load_book(a);
    EXPECT_EQ(img.w_count, 7);
    EXPECT_EQ(img.b_count, 6);
}

TEST(BookBuild, ColourSelectorKeepsOneSide) {
    const std::string pgn = fixture("book_games.pgn");
    struct Case {
        int color;
        bool white, black;
    };
    const Case cases[] = {{1, true, false}, {0, false, true}, {2, true, true}, {7, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        std::string book = temp_path("colour.dat");
        ASSERT_EQ(build_text(pgn, book, 10000, 20, c.color).result, 1);
        BookImage img = load_book(book);
        EXPECT_EQ(img.w_count > 0, c.white);
        EXPECT_EQ(img.b_count > 0, c.black);
    }
}

TEST(BookBuild, HalfPliesCountsTheFirstMovesBelowIt) {
    std::string book = temp_path("half.dat");
    const std::string pgn = pgn_game("1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0");
    for (int h = -3; h <= 8; h++) {
        SCOPED_TRACE(h);
        ASSERT_EQ(build_text(pgn, book, 100, h).result, 1);
        BookImage img = load_book(book);
        int recorded = h <= 1 ? 0 : (h - 1 > 6 ? 6 : h - 1);
        EXPECT_EQ(img.w_count, (recorded + 1) / 2);
        EXPECT_EQ(img.b_count, recorded / 2);
    }
}

TEST(BookBuild, GameWithoutResultTagContinuesThePreviousGame) {
    std::string book = temp_path("no_result.dat");
    std::string pgn = pgn_game("1-0", "1. e4 e5 1-0") + "[Event \"second\"]\n\n2. Nf3 Nc6 *\n";
    BuildRun r = build_text(pgn, book);
    ASSERT_EQ(r.result, 1) << r.out;
    EXPECT_EQ(count_lines(r.out, "Game "), 1);
    BookImage img = load_book(book);
    const BookEntry* nf3 = find(img.sections[0], key_after({"e4", "e5", "Nf3"}));
    const BookEntry* nc6 = find(img.sections[1], key_after({"e4", "e5", "Nf3", "Nc6"}));
    ASSERT_TRUE(nf3);
    ASSERT_TRUE(nc6);
    EXPECT_EQ(nf3->wins, 1);  // the result of the game it continues
    EXPECT_EQ(nc6->losses, 1);
    EXPECT_EQ(img.w_count, 2);
    EXPECT_EQ(img.b_count, 2);
}

TEST(BookBuild, MovesBeforeAnyTagAreReadFromTheStartButNotCounted) {
    std::string book = temp_path("untagged.dat");
    BuildRun r = build_text("1. d4 d5 2. c4 e6\n" + pgn_game("0-1", "1. e4 e5 0-1"), book);
    ASSERT_EQ(r.result, 1) << r.out;
    BookImage img = load_book(book);
    EXPECT_EQ(img.w_count, 1);
    EXPECT_EQ(img.b_count, 1);
    EXPECT_TRUE(find(img.sections[1], key_after({"e4", "e5"})));
}

TEST(BookBuild, UnknownResultsAddNothing) {
    struct Case {
        const char* result;
        bool counted;
    };
    const Case cases[] = {{"*", false},   {"?", false},      {"", false},        {"1-0", true},
                          {"0-1", true},  {"1/2-1/2", true}, {"1/2", false},     {"1-0 extra", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::string book = temp_path("results.dat");
        BuildRun r = build_text(pgn_game(c.result, "1. e4 e5 2. Nf3 *"), book);
        ASSERT_EQ(r.result, 1) << r.out;
        BookImage img = load_book(book);
        EXPECT_EQ(img.w_count, c.counted ? 2 : 0);
        EXPECT_EQ(img.b_count, c.counted ? 1 : 0);
    }
    // A short or empty Result tag line is read without harm.
    std::string book = temp_path("short_tag.dat");
    BuildRun r = build_text("[Result \n[Result]\n[Result\n[Result \"\n[Result \"1\n1. e4 e5\n[Result ", book);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(count_lines(r.out, "Game "), 4);
    EXPECT_EQ(load_book(book).w_count, 0);
}

TEST(BookBuild, ResultCodesCountForTheMover) {
    struct Case {
        const char* result;
        int w_wins, w_losses, b_wins, b_losses, draws;
    };
    const Case cases[] = {{"1-0", 1, 0, 0, 1, 0}, {"0-1", 0, 1, 1, 0, 0}, {"1/2-1/2", 0, 0, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::string book = temp_path("codes.dat");
        ASSERT_EQ(build_text(pgn_game(c.result, "1. e4 e5"), book).result, 1);
        BookImage img = load_book(book);
        ASSERT_EQ(img.w_count, 1);
        ASSERT_EQ(img.b_count, 1);
        const BookEntry& w = img.sections[0][0];
        const BookEntry& b = img.sections[1][0];
        EXPECT_EQ(w.wins, c.w_wins);
        EXPECT_EQ(w.losses, c.w_losses);
        EXPECT_EQ(b.wins, c.b_wins);
        EXPECT_EQ(b.losses, c.b_losses);
        EXPECT_EQ(w.draws, c.draws);
        EXPECT_EQ(b.draws, c.draws);
    }
}

TEST(BookBuild, CountsWrapAtSixteenBits) {
    std::string pgn;
    const int games = 65536 + 3;
    pgn.reserve(games * 40);
    for (int i = 0; i < games; i++) pgn += "[Result \"1-0\"]\n1. e4 1-0\n";
    std::string book = temp_path("wrap.dat");
    BuildRun r = build_text(pgn, book);
    ASSERT_EQ(r.result, 1);
    BookImage img = load_book(book);
    ASSERT_EQ(img.w_count, 1);
    EXPECT_EQ(img.sections[0][0].wins, 3);
    EXPECT_EQ(img.sections[0][0].learn, 100);
}

TEST(BookBuild, GamesLongerThanTheHistoryAreReplayed) {
    // 300 rounds of knight moves: 1200 plies, beyond the position's history.
    std::string moves;
    for (int i = 0; i < 300; i++) moves += "Nf3 Nf6 Ng1 Ng8 ";
    std::string book = temp_path("long_game.dat");
    BuildRun r = build_text(pgn_game("1/2-1/2", moves + "e4 1/2-1/2"), book, 100, 5000);
    ASSERT_EQ(r.result, 1) << r.out;
    BookImage img = load_book(book);
    ASSERT_EQ(img.w_count, 3);
    ASSERT_EQ(img.b_count, 2);
    const BookEntry* start = find(img.sections[1], key_after({}));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->draws, 300);
    const BookEntry* e4 = find(img.sections[0], key_after({"e4"}));
    ASSERT_TRUE(e4);
    EXPECT_EQ(e4->draws, 1);
}

TEST(BookBuild, IncorrectMoveWritesNoFile) {
    std::string book = temp_path("bad.dat");
    std::string pgn = pgn_game("1-0", "1. e4 e5") + "[Event \"t\"]\n[Result \"0-1\"]\n\n1. e4 e5\n2. Nf6 Nc6 0-1\n";
    BuildRun r = build_text(pgn, book);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.out.find("Incorrect move Nf6 at game 2 line 10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\trnbqkbnr\n\tpppp_ppp\n"), std::string::npos) << r.out;  // the board
    EXPECT_EQ(r.out.find("w_positions"), std::string::npos);
    EXPECT_FALSE(file_exists(book));
    // The line number counts whole lines, however long.
    BuildRun l = build_text("[Result \"1-0\"]\n{" + std::string(10000, 'c') + "} 1. e4 e5\nxx\n", book);
    EXPECT_EQ(l.result, 0);
    EXPECT_NE(l.out.find("Incorrect move xx at game 1 line 3\n"), std::string::npos) << l.out;
}

TEST(BookBuild, BufferOverflowWritesNoFile) {
    std::string book = temp_path("overflow.dat");
    const std::string pgn = pgn_game("1-0", "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0");
    struct Case {
        int size;
        bool fits;
    };
    const Case cases[] = {{0, false}, {2, false}, {3, true}, {1000000, true}, {INT32_MAX, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        BuildRun r = build_text(pgn, book, c.size);
        EXPECT_EQ(r.result, c.fits ? 1 : 0);
        EXPECT_EQ(count_lines(r.out, "Book buffer overflow\n"), c.fits ? 0 : 1);
        EXPECT_EQ(file_exists(book), c.fits);
    }
    // Repeated positions take no new entry.
    BuildRun r = build_text(pgn_game("1-0", "1. Nf3 Nf6 2. Ng1 Ng8 3. Nf3 Nf6 4. Ng1 Ng8"), book, 2);
    EXPECT_EQ(r.result, 1) << r.out;
}

TEST(BookBuild, NegativeSizeIsRefused) {
    std::string book = temp_path("negative.dat");
    for (int size : {-1, INT32_MIN}) {
        BuildRun r = build_text(pgn_game("1-0", "1. e4 1-0"), book, size);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(count_lines(r.out, "\n"), 1) << r.out;
        EXPECT_FALSE(file_exists(book));
    }
}

TEST(BookBuild, MissingPgnAndUncreatableBook) {
    engine_setup();
    testing::internal::CaptureStdout();
    int r = build_book(temp_path("no_such.pgn").c_str(), temp_path("x.dat").c_str(), 100, 20, BOOK_ALL_MOVES, print_out);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    BuildRun c = build_text(pgn_game("1-0", "1. e4 1-0"), temp_path("no_such_dir/book.dat"));
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(count_lines(c.out, "Error"), 1) << c.out;
}

TEST(BookBuild, TheGameSetUpAndTheSearchAreLeftAlone) {
    engine_setup();
    Position& g = game.position;
    ASSERT_TRUE(set_up_game("8/8/8/4k3/8/8/4K3/7R w - - 0 30"));
    const std::string fen = game.setup_fen;
    const uint64_t key = g.hkey;
    // the search's main block holds a position of its own, here the game's
    SearchWorker& main_block = worker_pool[0];
    ASSERT_TRUE(main_block.set_fen(fen.c_str()));
    const int main_hply = main_block.hply;
    game.book_hply = 17;
    game.fresh_position = false;
    ASSERT_EQ(build_text(pgn_game("1-0", "1. e4 e5 1-0"), temp_path("setup.dat")).result, 1);
    EXPECT_EQ(game.book_hply, 17);
    EXPECT_FALSE(game.fresh_position);
    EXPECT_EQ(fen, game.setup_fen);
    EXPECT_EQ(g.hkey, key);
    // The book is built without a search worker: the main block is as it was.
    EXPECT_EQ(main_block.hkey, key);
    EXPECT_EQ(main_block.hply, main_hply);
    const char* what = "";
    EXPECT_TRUE(main_block.consistent(&what)) << what;
}

// ---------------- merging ----------------

TEST(BookMerge, WithItselfWeightsOneAndOneDoubles) {
    std::string book = temp_path("self.dat"), out = temp_path("doubled.dat");
    // An annotated move too, for a learn value other than 100.
    ASSERT_EQ(build_text(fixture("book_games.pgn") + pgn_game("1-0", "1. h4!! a5 1-0"), book).result, 1);
    std::string out_text = merge(book, book, out, 1, 1);
    BookImage a = load_book(book), m = load_book(out);
    ASSERT_EQ(m.w_count, a.w_count);
    ASSERT_EQ(m.b_count, a.b_count);
    for (int s = 0; s < 2; s++)
        for (size_t i = 0; i < a.sections[s].size(); i++) {
            const BookEntry &x = a.sections[s][i], &y = m.sections[s][i];
            EXPECT_EQ(y.key, x.key);
            EXPECT_EQ(y.wins, 2 * x.wins);
            EXPECT_EQ(y.losses, 2 * x.losses);
            EXPECT_EQ(y.draws, 2 * x.draws);
            EXPECT_EQ(y.learn, 2 * x.learn);
        }
    char want[512];
    snprintf(want, sizeof(want), "Merging...\n%d %d positions from %s\n%d %d positions from %s\n%d %d positions  to  %s\nFinished\n",
             a.w_count, a.b_count, book.c_str(), a.w_count, a.b_count, book.c_str(), a.w_count, a.b_count, out.c_str());
    EXPECT_EQ(out_text, want);
}

TEST(BookMerge, WeightsOneAndZero) {
    // A and B share two positions; each has one of its own.
    std::vector<BookEntry> a_w = {{10, 1, 0, 0, 400}, {20, 0, 1, 0, 100}, {30, 2, 2, 2, 0}};
    std::vector<BookEntry> b_w = {{10, 0, 0, 5, 100}, {25, 3, 0, 0, 1600}, {30, 1, 1, 1, 100}};
    std::vector<BookEntry> a_b = {{7, 1, 1, 1, 100}};
    std::vector<BookEntry> b_b = {{5, 0, 0, 1, 100}, {7, 1, 0, 0, 100}};
    std::string a = temp_path("a.dat"), b = temp_path("b.dat"), out = temp_path("ab.dat");
    write_file(a, book_bytes(a_w, a_b));
    write_file(b, book_bytes(b_w, b_b));
    merge(a, b, out, 1, 0);
    BookImage m = load_book(out);
    std::vector<BookEntry> want_w = {{10, 1, 0, 5, 400}, {20, 0, 1, 0, 100}, {25, 3, 0, 0, 0}, {30, 3, 3, 3, 0}};
    std::vector<BookEntry> want_b = {{5, 0, 0, 1, 0}, {7, 2, 1, 1, 100}};
    expect_same_entries(m.sections[0], want_w);
    expect_same_entries(m.sections[1], want_b);
}

TEST(BookMerge, WeightedLearnIsTruncatedAndWraps) {
    struct Case {
        double w1, w2;
        int only1, only2, shared;  // learn of 100 (book 1 only), 300 (book 2 only), 100 + 300
    };
    const Case cases[] = {
        {0.5, 0.5, 50, 150, 200},   {0.333, 0.333, 33, 99, 133}, {2, 1, 200, 300, 500},
        {1000, 0, 34464, 0, 34464},  // 100000 modulo 2^16
        {-1, 0, 65436, 0, 65436},    // -100 modulo 2^16
        {1e300, 0, 0, 0, 0},         {0, 0, 0, 0, 0},
    };
    std::string a = temp_path("wa.dat"), b = temp_path("wb.dat"), out = temp_path("wab.dat");
    write_file(a, book_bytes({{1, 1, 0, 0, 100}, {3, 1, 0, 0, 100}}, {}));
    write_file(b, book_bytes({{2, 1, 0, 0, 300}, {3, 0, 1, 0, 300}}, {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w1) + " " + std::to_string(c.w2));
        merge(a, b, out, c.w1, c.w2);
        BookImage m = load_book(out);
        ASSERT_EQ(m.w_count, 3);
        EXPECT_EQ(m.sections[0][0].learn, c.only1);
        EXPECT_EQ(m.sections[0][1].learn, c.only2);
        EXPECT_EQ(m.sections[0][2].learn, c.shared);
    }
}

TEST(BookMerge, TwoWayMergeOfSortedSections) {
    std::string a = temp_path("ma.dat"), b = temp_path("mb.dat"), out = temp_path("mab.dat");
    ASSERT_EQ(build_text(fixture("book_games.pgn"), a, 10000, 12, 2).result, 1);
    ASSERT_EQ(build_text(fixture("book_annotated_plain.pgn"), b, 10000, 20, 2).result, 1);
    std::string text = merge(a, b, out, 1, 1);
    BookImage x = load_book(a), y = load_book(b), m = load_book(out);
    for (int s = 0; s < 2; s++) {
        std::map<uint64_t, BookEntry> want;
        for (const auto* img : {&x, &y})
            for (const BookEntry& e : img->sections[s]) {
                auto it = want.find(e.key);
                if (it == want.end()) {
                    want[e.key] = e;
                    continue;
                }
                it->second.wins += e.wins;
                it->second.losses += e.losses;
                it->second.draws += e.draws;
                it->second.learn += e.learn;
            }
        std::vector<BookEntry> v;
        for (const auto& kv : want) v.push_back(kv.second);
        expect_same_entries(m.sections[s], v);
    }
    char line[256];
    snprintf(line, sizeof(line), "%d %d positions  to  %s\n", m.w_count, m.b_count, out.c_str());
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(BookMerge, CountsWrapAndKeyZeroIsDropped) {
    std::string a = temp_path("za.dat"), b = temp_path("zb.dat"), out = temp_path("zab.dat");
    write_file(a, book_bytes({{0, 9, 9, 9, 100}, {5, 40000, 1, 65535, 100}}, {{0, 1, 1, 1, 1}}));
    write_file(b, book_bytes({{5, 40000, 2, 1, 100}}, {}));
    merge(a, b, out, 1, 1);
    BookImage m = load_book(out);
    ASSERT_EQ(m.w_count, 1);
    EXPECT_EQ(m.b_count, 0);
    expect_same_entries(m.sections[0], {{5, 14464, 3, 0, 200}});
}

TEST(BookMerge, MissingFilesDoNothing) {
    std::string a = temp_path("present.dat"), out = temp_path("merged_none.dat");
    write_file(a, book_bytes({{1, 1, 0, 0, 100}}, {}));
    std::string missing = temp_path("absent.dat");
    for (const auto& pair : {std::make_pair(a, missing), std::make_pair(missing, a), std::make_pair(missing, missing)}) {
        EXPECT_EQ(merge(pair.first, pair.second, out, 1, 1), "");
        EXPECT_FALSE(file_exists(out));
    }
    EXPECT_EQ(merge(a, a, temp_path("no_dir/out.dat"), 1, 1), "");
}

TEST(BookMerge, OutputThatIsAnInputIsRefused) {
    std::string a = temp_path("keep.dat"), b = temp_path("keep2.dat");
    const std::string bytes = book_bytes({{1, 1, 0, 0, 100}}, {{2, 0, 1, 0, 100}});
    write_file(a, bytes);
    write_file(b, bytes);
    testing::internal::CaptureStdout();
    merge_books(a.c_str(), b.c_str(), a.c_str(), 1, 1, print_out);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_lines(text, "\n"), 1) << text;
    EXPECT_TRUE(read_file(a) == bytes);
}

TEST(BookMerge, DamagedInputsUseWhatTheyHold) {
    std::string a = temp_path("cut.dat"), b = temp_path("fine.dat"), out = temp_path("cut_out.dat");
    write_file(a, book_bytes({{1, 1, 0, 0, 100}, {2, 1, 0, 0, 100}}, {}, 50, 50));
    write_file(b, book_bytes({{3, 1, 0, 0, 100}}, {}));
    std::string text = merge(a, b, out, 1, 1);
    EXPECT_NE(text.find("Error"), std::string::npos) << text;
    BookImage m = load_book(out);
    EXPECT_EQ(m.w_count, 3);
    EXPECT_EQ(m.b_count, 0);
    // A file without a header is refused and nothing is written.
    write_file(a, "abc");
    text = merge(a, b, out, 1, 1);
    EXPECT_EQ(count_lines(text, "\n"), 1) << text;
    EXPECT_FALSE(file_exists(out));
}

// ---------------- probing ----------------

TEST(BookProbe, SortValueExampleChoosesTheWinningMove) {
    std::string book = temp_path("sortv.dat");
    write_file(book, book_bytes(sorted({{key_after({"e4"}), 10, 0, 0, 100}, {key_after({"d4"}), 0, 0, 10, 100}}), {}));
    for (int round = 0; round < 20; round++) {
        Probe p = probe_after(book, {});
        ASSERT_TRUE(p.header) << p.out;
        ASSERT_EQ(p.rows.size(), 2u);
        EXPECT_EQ(long_text(p.choice), "e2-e4");
        const Row& e4 = p.rows[0].move == "e2-e4" ? p.rows[0] : p.rows[1];
        const Row& d4 = p.rows[0].move == "e2-e4" ? p.rows[1] : p.rows[0];
        EXPECT_EQ(d4.move, "d2-d4");
        EXPECT_GE(e4.sortv, 50);
        EXPECT_LE(e4.sortv, 65);
        EXPECT_GE(d4.sortv, 25);
        EXPECT_LE(d4.sortv, 40);
        EXPECT_EQ(e4.played, 10);
        EXPECT_DOUBLE_EQ(e4.win, 100.0);
        EXPECT_DOUBLE_EQ(d4.draw, 100.0);
    }
}

TEST(BookProbe, LearnZeroIsListedWithSortValueZeroAndNeverChosen) {
    std::string book = temp_path("learn0.dat");
    write_file(book, book_bytes(sorted({{key_after({"e4"}), 10, 0, 0, 0}, {key_after({"a3"}), 0, 1, 0, 100}}), {}));
    for (int round = 0; round < 20; round++) {
        Probe p = probe_after(book, {});
        EXPECT_EQ(p.choice, 0u);
        ASSERT_EQ(p.rows.size(), 2u);
        EXPECT_EQ(p.rows[0].move, "e2-e4");  // most played first
        EXPECT_EQ(p.rows[0].sortv, 0);
        EXPECT_EQ(p.rows[1].sortv, 0);  // lost every game: pct 0
    }
    // The exact text of such rows.
    Probe p = probe_after(book, {});
    EXPECT_EQ(p.out,
              "  Move   Played     +        -        =     Learn  Sortv\n"
              " e2-e4       10  100.00%    0.00%    0.00%      0      0\n"
              " a2-a3        1    0.00%  100.00%    0.00%    100      0\n");
}

TEST(BookProbe, WhiteSectionEmpty) {
    std::string book = temp_path("black_only.dat");
    const uint64_t e4e5 = key_after({"e4", "e5"}), e4c5 = key_after({"e4", "c5"});
    // The black move keys also appear as if white ones would be looked up there.
    write_file(book, book_bytes({}, sorted({{e4e5, 3, 0, 0, 100}, {e4c5, 1, 0, 1, 100}, {key_after({"Nf3"}), 9, 0, 0, 100}})));
    Probe white = probe_after(book, {});
    EXPECT_EQ(book_positions(0), 0);
    EXPECT_EQ(white.choice, 0u);
    EXPECT_EQ(white.out, "");
    Probe black = probe_after(book, {"e4"});
    ASSERT_EQ(black.rows.size(), 2u);
    EXPECT_EQ(black.rows[0].move, "e7-e5");
    EXPECT_EQ(black.rows[0].played, 3);
    EXPECT_EQ(black.rows[1].move, "c7-c5");
    EXPECT_EQ(long_text(black.choice), "e7-e5");
}

TEST(BookProbe, EachSideSearchesOnlyItsSection) {
    // The same keys in both sections, with different counts.
    std::string book = temp_path("sides.dat");
    std::vector<BookEntry> white = sorted({{key_after({"e4"}), 5, 0, 0, 100}, {key_after({"e4", "e5"}), 1, 0, 0, 100}});
    std::vector<BookEntry> black = sorted({{key_after({"e4"}), 0, 7, 0, 100}, {key_after({"e4", "e5"}), 0, 0, 2, 100}});
    write_file(book, book_bytes(white, black));
    Probe w = probe_after(book, {});
    ASSERT_EQ(w.rows.size(), 1u);
    EXPECT_EQ(w.rows[0].played, 5);
    Probe b = probe_after(book, {"e4"});
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(b.rows[0].played, 2);
    EXPECT_DOUBLE_EQ(b.rows[0].draw, 100.0);
}

TEST(BookProbe, EntriesWithoutGamesAreNotFound) {
    std::string book = temp_path("empty_counts.dat");
    write_file(book, book_bytes(sorted({{key_after({"e4"}), 0, 0, 0, 100}, {key_after({"d4"}), 0, 0, 1, 100}}), {}));
    Probe p = probe_after(book, {});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].move, "d2-d4");
}

TEST(BookProbe, RowsAreOrderedByGamesPlayed) {
    std::string book = temp_path("order.dat");
    const char* firsts[] = {"a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3", "Nf3", "Nc3"};
    std::vector<BookEntry> white;
    int played[] = {3, 7, 1, 7, 40, 2, 7, 5, 9, 4};
    for (int i = 0; i < 10; i++) white.push_back({key_after({firsts[i]}), (uint16_t)played[i], 0, 0, 100});
    write_file(book, book_bytes(sorted(white), {}));
    Probe p = probe_after(book, {});
    ASSERT_EQ(p.rows.size(), 10u);
    for (size_t i = 1; i < p.rows.size(); i++) EXPECT_GE(p.rows[i - 1].played, p.rows[i].played);
    EXPECT_EQ(p.rows[0].move, "e2-e3");
    // 40 of 85 games: sort value 47 and more; the next (9 games) at most 10 + 15.
    EXPECT_EQ(long_text(p.choice), "e2-e3");
}

TEST(BookProbe, RepetitionAfterAMoveIsNotLookedUp) {
    std::string book = temp_path("repeat.dat");
    const uint64_t start = key_after({});
    write_file(book, book_bytes({}, sorted({{start, 5, 0, 0, 100}, {key_after({"Nf3", "Nf6", "Ng1", "Nc6"}), 1, 0, 0, 100}})));
    // Ng8 here would repeat the start position.
    Probe p = probe_after(book, {"Nf3", "Nf6", "Ng1"});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].move, "Nb8-c6");
}

TEST(BookProbe, BuiltBookGivesTheFixtureStatistics) {
    std::string book = temp_path("probe_built.dat");
    ASSERT_EQ(build_text(fixture("book_games.pgn"), book, 10000, 20, 2).result, 1);
    Probe p = probe_after(book, {"e4"});
    std::map<std::string, int> played;
    for (const Row& r : p.rows) played[r.move] = r.played;
    EXPECT_EQ(played["e7-e5"], 3);
    EXPECT_EQ(played["c7-c5"], 1);
    EXPECT_EQ(played["d7-d5"], 1);
    EXPECT_EQ(played.size(), 3u);
    const Row& e5 = p.rows[0];
    EXPECT_EQ(e5.move, "e7-e5");
    EXPECT_NEAR(e5.loss, 200.0 / 3, 0.01);
    EXPECT_NEAR(e5.draw, 100.0 / 3, 0.01);
}

TEST(BookProbe, BookListUsesTheLegalMovesOfThePosition) {
    engine_setup();
    std::string book = temp_path("list.dat");
    // After 1. e4 d5 2. Bb5+ Black must answer the check.
    std::vector<BookEntry> black = sorted({{key_after({"e4", "d5", "Bb5+", "c6"}), 1, 0, 0, 100},
                                           {key_after({"e4", "d5", "Bb5+", "Nd7"}), 1, 0, 1, 100}});
    write_file(book, book_bytes({}, black));
    open_book_file(book.c_str(), print_out);
    Position& g = game.position;
    g.set_start();
    for (const char* s : {"e4", "d5", "Bb5+"}) {
        char text[8];
        snprintf(text, sizeof(text), "%s", s);
        Move m;
        ASSERT_TRUE(parse_san(g, text, &m));
        g.make_move(m);
    }
    const uint64_t before = g.hkey;
    testing::internal::CaptureStdout();
    book_list(g, print_out);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.hkey, before);
    EXPECT_NE(out.find("Nb8-d7 "), std::string::npos) << out;
    EXPECT_NE(out.find(" c7-c6 "), std::string::npos) << out;
    EXPECT_EQ(count_lines(out, "\n"), 3);
}
