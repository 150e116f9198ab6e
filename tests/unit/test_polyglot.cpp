// Polyglot books: the keys of the format's published test positions, the
// move words (castling as the king taking its rook, promotions, words that
// name no legal move), the file checks, the search by key, the choice and
// the table, and the choice between the own book and a Polyglot book.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "board/notation.h"
#include "board/rules.h"
#include "book/book.h"
#include "book/book_select.h"
#include "book/polyglot.h"
#include "engine_setup.h"
#include "frontend/output.h"
#include "temp_files.h"

namespace {

// ---- writing books, highest byte first ----

void put_be(std::string& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) b.push_back((char)(v >> (8 * i)));
}

std::string entry_bytes(uint64_t key, uint16_t move, uint16_t weight, uint32_t learn = 0) {
    std::string b;
    put_be(b, key, 8);
    put_be(b, move, 2);
    put_be(b, weight, 2);
    put_be(b, learn, 4);
    return b;
}

// A move word from coordinates ("e2e4", "a7b8n").
uint16_t word(const char* text) {
    int ff = text[0] - 'a', fr = text[1] - '1', tf = text[2] - 'a', tr = text[3] - '1';
    int promo = 0;
    if (text[4]) promo = (int)std::string(" nbrq").find(text[4]);
    return (uint16_t)(tf | tr << 3 | ff << 6 | fr << 9 | promo << 12);
}

SearchWorker& at(const char* fen) {
    SearchWorker& w = test_worker();
    EXPECT_TRUE(w.set_fen(fen)) << fen;
    w.ply = 0;
    w.cur = w.stack;
    return w;
}

std::string coordinate(Move m) {
    if (!m) return "0";
    char buf[8];
    move_to_coordinate(m, buf);
    for (char* p = buf; *p; p++) *p = (char)tolower((unsigned char)*p);
    return buf;
}

struct Output {
    std::string text;
    Move move;
};

Output probe(SearchWorker& w, bool best_only) {
    MoveList legal;
    gen_legal_moves(w, legal);
    testing::internal::CaptureStdout();
    Move m = polyglot_probe(w, legal, best_only, print_out);
    return {testing::internal::GetCapturedStdout(), m};
}

void quiet(const char*, ...) {}

bool open_quietly(const std::string& path, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    bool ok = open_polyglot_book(path.c_str(), print_out);
    std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return ok;
}

int lines_of(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// ---------------- keys ----------------

TEST(PolyglotKey, PublishedTestPositions) {
    engine_setup();
    // The format's test data: plain moves, en passant squares with and
    // without a pawn beside, castling rights lost by king moves and a capture.
    const struct {
        const char* fen;
        uint64_t key;
    } cases[] = {
        {START, 0x463b96181691fc9cULL},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 0x823c9b50fd114196ULL},
        {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", 0x0756b94461c50fb0ULL},
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", 0x662fafb965db29d4ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", 0x22a48b5a8e47ff78ULL},
        {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", 0x652a607ca3f242c1ULL},
        {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", 0x00fdd303c946bdd9ULL},
        {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", 0x3c8123ea7b067637ULL},
        {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", 0x5c3f9b829b279560ULL},
    };
    for (const auto& c : cases) {
        SearchWorker& w = at(c.fen);
        EXPECT_EQ(polyglot_key(w), c.key) << c.fen;
    }
}

TEST(PolyglotKey, MovesReachTheKeysOfTheirPositions) {
    // The key is of the position alone: the same after the moves as from its FEN.
    const struct {
        std::vector<const char*> moves;
        const char* fen;
    } cases[] = {
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"}, "rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4"},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"},
         "rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4"},
        {{"e2e4", "e7e5", "g1f3", "g8f6", "f1c4", "f8c5", "e1g1", "e8g8"},
         "rnbq1rk1/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w - - 6 5"},
    };
    for (const auto& c : cases) {
        SearchWorker& w = at(START);
        for (const char* text : c.moves) {
            Move m = parse_coordinate_move(text);
            ASSERT_TRUE(m && match_legal_move(w, &m)) << text;
            w.make_move(m);
        }
        const uint64_t played = polyglot_key(w);
        EXPECT_EQ(played, polyglot_key(at(c.fen))) << c.fen;
    }
}

TEST(PolyglotKey, EnPassantFileOnlyWithAPawnBeside) {
    // The square counts only with a pawn of the side to move beside the
    // pushed pawn, and then even when the capture is not legal (the last
    // white case: taking would leave the king on a5 to the rook on h5).
    const struct {
        const char* with_square;
        const char* without;
        bool counts;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/1P6/8/P1PPPPPP/RNBQKBNR b KQkq b3 0 1",
         "rnbqkbnr/pppppppp/8/8/1P6/8/P1PPPPPP/RNBQKBNR b KQkq - 0 1", false},
        {"rnbqkbnr/pp1ppppp/8/1Pp5/8/8/P1PPPPPP/RNBQKBNR w KQkq c6 0 3",
         "rnbqkbnr/pp1ppppp/8/1Pp5/8/8/P1PPPPPP/RNBQKBNR w KQkq - 0 3", true},
        {"7k/8/8/KPp4r/8/8/8/8 w - c6 0 1", "7k/8/8/KPp4r/8/8/8/8 w - - 0 1", true},
        {"7k/8/8/8/pP6/8/8/K7 b - b3 0 1", "7k/8/8/8/pP6/8/8/K7 b - - 0 1", true},
        {"7k/8/8/8/1P5p/8/8/K7 b - b3 0 1", "7k/8/8/8/1P5p/8/8/K7 b - - 0 1", false},
    };
    for (const auto& c : cases) {
        const uint64_t a = polyglot_key(at(c.with_square));
        const uint64_t b = polyglot_key(at(c.without));
        EXPECT_EQ(a != b, c.counts) << c.with_square;
    }
}

// ---------------- move words ----------------

TEST(PolyglotMove, WordsNameTheLegalMoves) {
    engine_setup();
    const char* const castling = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
    const char* const castling_b = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1";
    const char* const promotions = "1n2k3/P7/8/8/8/8/7p/4K1N1 w - - 0 1";
    const char* const promotions_b = "1n2k3/P7/8/8/8/8/7p/4K1N1 b - - 0 1";
    const struct {
        const char* fen;
        const char* word;
        const char* move;  // coordinates of the engine's move, "0" for none
    } cases[] = {
        {START, "e2e4", "e2e4"},
        {START, "g1f3", "g1f3"},
        {START, "e2e5", "0"},                      // not a move of the position
        {START, "e7e5", "0"},                      // the other side's man
        {START, "a1a1", "0"},                      // the word 0
        {START, "d1d2", "0"},                      // onto its own man
        {castling, "e1h1", "e1g1"},                // king takes own rook: castling
        {castling, "e1a1", "e1c1"},
        {castling_b, "e8h8", "e8g8"},
        {castling_b, "e8a8", "e8c8"},
        {castling, "e1g1", "e1g1"},                // the king's own two steps are read too
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w Qkq - 0 1", "e1h1", "0"},   // no right
        {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/RN2K1NR w KQkq - 0 1", "e1a1", "0"},  // blocked
        {"r3k2r/pppppppp/8/8/8/8/PPPPP1PP/R3K2R w KQkq - 0 1", "e1h1", "e1g1"},
        {"r3k2r/ppppp1pp/8/8/8/8/PPPPP1PP/R3K2R w KQkq - 0 1", "e1h1", "e1g1"},
        {"r3kr2/ppppp1pp/8/8/8/8/PPPPP1PP/R3K2R w KQq - 0 1", "e1h1", "0"},   // through an attacked square
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1h1", "e1g1"},
        {"4k3/8/8/8/8/8/8/R2K3R w - - 0 1", "d1h1", "0"},  // a king not on its home square takes nothing
        {promotions, "a7a8q", "a7a8q"},
        {promotions, "a7a8r", "a7a8r"},
        {promotions, "a7a8b", "a7a8b"},
        {promotions, "a7a8n", "a7a8n"},
        {promotions, "a7b8q", "a7b8q"},            // capturing
        {promotions, "a7b8n", "a7b8n"},
        {promotions, "a7a8", "0"},                 // a promotion without its piece
        {promotions_b, "h2g1q", "h2g1q"},
        {promotions_b, "h2h1n", "h2h1n"},
        {promotions_b, "h2h1", "0"},
        {START, "e2e4q", "0"},                     // a piece on a move that is no promotion
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1f1", "e1f1"},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "e1e2", "e1e2"},
        {"4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "e1d1", "0"},  // into check
        {"4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1", "e2c3", "0"},  // pinned
        {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", "e5d6", "e5d6"},  // en passant
    };
    for (const auto& c : cases) {
        SearchWorker& w = at(c.fen);
        MoveList legal;
        gen_legal_moves(w, legal);
        EXPECT_EQ(coordinate(polyglot_move(w, word(c.word), legal)), c.move) << c.fen << " " << c.word;
    }
    // Promotion fields 5 to 7 name no piece.
    SearchWorker& w = at(promotions);
    MoveList legal;
    gen_legal_moves(w, legal);
    for (int promo = 5; promo < 8; promo++)
        EXPECT_EQ(polyglot_move(w, (uint16_t)(word("a7a8") | promo << 12), legal), 0u);
}

TEST(PolyglotMove, TextOfWords) {
    const struct {
        uint16_t code;
        const char* text;
    } cases[] = {{word("e2e4"), "e2e4"}, {word("e1h1"), "e1h1"}, {word("a7b8n"), "a7b8n"}, {0, "a1a1"},
                 {(uint16_t)(word("h2h1") | 7 << 12), "h2h1?"}};
    for (const auto& c : cases) {
        char buf[8];
        polyglot_move_text(c.code, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

// ---------------- the file ----------------

// A file of the positions' keys, each with its moves (word, weight), sorted by key.
std::string book_of(const std::vector<std::pair<uint64_t, std::vector<std::pair<const char*, uint16_t>>>>& keys) {
    std::map<uint64_t, std::string> sorted;
    for (const auto& k : keys)
        for (const auto& m : k.second) sorted[k.first] += entry_bytes(k.first, word(m.first), m.second);
    std::string b;
    for (const auto& s : sorted) b += s.second;
    return b;
}

TEST(PolyglotFile, DamagedFilesAreRefusedWithOneLine) {
    engine_setup();
    const uint64_t start = polyglot_key(at(START));
    const std::string good = book_of({{start, {{"e2e4", 5}, {"d2d4", 3}}}, {1, {{"a2a3", 1}}}, {~0ULL, {{"h2h3", 1}}}});
    const std::string dir = temp_path("a_folder");
    mkdir(dir.c_str(), 0700);
    const std::string fifo = temp_path("a_fifo");
    mkfifo(fifo.c_str(), 0600);
    const struct {
        const char* what;
        std::string bytes;  // written to the file unless a path is given
        std::string path;
        bool usable;
        const char* reason;
    } cases[] = {
        {"valid", good, "", true, ""},
        {"one entry", entry_bytes(start, word("e2e4"), 1), "", true, ""},
        {"equal keys side by side", entry_bytes(5, 1, 1) + entry_bytes(5, 2, 1) + entry_bytes(6, 1, 1), "", true, ""},
        {"cut in an entry", good.substr(0, good.size() - 1), "", false, "not whole 16-byte entries"},
        {"a trailing byte", good + "x", "", false, "not whole 16-byte entries"},
        {"empty", "", "", false, "is empty"},
        {"out of order", entry_bytes(7, 1, 1) + entry_bytes(6, 1, 1), "", false, "is not sorted by key at entry 1"},
        {"largest key first", good.substr(good.size() - 16) + good.substr(0, good.size() - 16), "", false,
         "is not sorted by key at entry 1"},
        {"missing", "", temp_path("no_such.bin"), false, "cannot be opened: No such file or directory"},
        {"folder", "", dir, false, "is not a regular file"},
        {"named pipe", "", fifo, false, "is not a regular file"},
        {"device", "", "/dev/zero", false, "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.path;
        if (path.empty()) {
            path = temp_path("case.bin");
            write_file(path, c.bytes);
        }
        std::string out;
        EXPECT_EQ(open_quietly(path, &out), c.usable);
        EXPECT_EQ(polyglot_book_open(), c.usable);
        if (c.usable) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(polyglot_entry_count(), (int64_t)c.bytes.size() / 16);
        } else {
            EXPECT_EQ(lines_of(out), 1) << out;
            EXPECT_NE(out.find(path), std::string::npos) << out;
            EXPECT_NE(out.find(c.reason), std::string::npos) << out;
            EXPECT_EQ(out.rfind("Error (book file ", 0), 0u) << out;
            // Nothing is read from a book that was refused.
            EXPECT_EQ(probe(at(START), false).text, "");
            EXPECT_EQ(polyglot_entry_count(), 0);
        }
    }
}

// A sparse file of `count` empty entries (key 0) with the given entries
// written over it: larger than the books checked whole, nearly nothing on disk.
std::string sparse_book(const std::string& name, int64_t count, const std::map<int64_t, uint64_t>& keys) {
    const std::string path = temp_path(name);
    write_file(path, "");
    EXPECT_EQ(truncate(path.c_str(), count * POLYGLOT_ENTRY_BYTES), 0);
    FILE* f = fopen(path.c_str(), "r+b");
    for (const auto& k : keys) {
        const std::string e = entry_bytes(k.second, word("e2e4"), 1);
        fseeko(f, k.first * POLYGLOT_ENTRY_BYTES, SEEK_SET);
        fwrite(e.data(), 1, e.size(), f);
    }
    fclose(f);
    return path;
}

TEST(PolyglotFile, LargeBooksAreCheckedAtTheirEndsAndBySamples) {
    engine_setup();
    const uint64_t start = polyglot_key(at(START));
    const int64_t n = 8 << 20;  // 128 MB
    const struct {
        const char* what;
        std::map<int64_t, uint64_t> keys;
        bool usable;
        int64_t bad;  // the entry named, when refused
    } cases[] = {
        {"sorted, the start position last", {{n - 1, start}}, true, 0},
        {"out of order in the first block", {{1, 5}}, false, 2},
        {"out of order in the last block", {{n - 3, ~0ULL}}, false, n - 2},
        {"a run in the middle above the rest", {}, false, -1},
        // Between the samples: taken, since a probe stays a bounded search
        // whose entries must be legal moves.
        {"out of order where no check looks", {{5000, 7}, {n - 1, start}}, true, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        // wider than the spacing of the samples, wherever they stand
        if (c.bad < 0)
            for (int64_t i = n / 2; i < n / 2 + n / 1024; i++) c.keys[i] = ~0ULL;
        const std::string path = sparse_book("large.bin", n, c.keys);
        std::string out;
        EXPECT_EQ(open_quietly(path, &out), c.usable) << out;
        if (c.usable) {
            EXPECT_EQ(polyglot_entry_count(), n);
            EXPECT_EQ(coordinate(probe(at(START), true).move), "e2e4");
        } else {
            EXPECT_EQ(lines_of(out), 1) << out;
            const std::string named = c.bad < 0 ? "" : std::to_string(c.bad);
            EXPECT_NE(out.find("is not sorted by key at entry " + named), std::string::npos) << out;
        }
        unlink(path.c_str());
    }
}

TEST(PolyglotFile, EntriesOfAKeyWhereverTheyStand) {
    // Keys at both ends, a run of equal keys across the middle, and keys
    // between and outside the stored ones.
    std::string b;
    std::vector<uint64_t> keys = {0, 3, 3, 3, 9, 9, 10, 11, 11, 11, 11, ~0ULL, ~0ULL};
    for (size_t i = 0; i < keys.size(); i++) b += entry_bytes(keys[i], (uint16_t)i, (uint16_t)(100 + i));
    const std::string path = temp_path("keys.bin");
    write_file(path, b);
    ASSERT_TRUE(open_quietly(path));
    const struct {
        uint64_t key;
        std::vector<uint16_t> moves;  // the words, here the entries' indices
    } cases[] = {{0, {0}}, {3, {1, 2, 3}}, {9, {4, 5}}, {10, {6}}, {11, {7, 8, 9, 10}}, {~0ULL, {11, 12}},
                 {1, {}}, {4, {}}, {12, {}}, {~0ULL - 1, {}}};
    for (const auto& c : cases) {
        PolyglotEntry found[POLYGLOT_MAX_ENTRIES];
        int n = polyglot_entries(c.key, found, POLYGLOT_MAX_ENTRIES);
        std::vector<uint16_t> got;
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(found[i].key, c.key);
            EXPECT_EQ(found[i].weight, 100 + found[i].move);
            got.push_back(found[i].move);
        }
        EXPECT_EQ(got, c.moves) << c.key;
    }
    // At most as many as asked for.
    PolyglotEntry two[2];
    EXPECT_EQ(polyglot_entries(11, two, 2), 2);
    EXPECT_EQ(two[1].move, 8);
}

TEST(PolyglotFile, EntryFieldsAreReadHighestByteFirst) {
    const std::string bytes = entry_bytes(0x0123456789abcdefULL, 0x1f2e, 0xfedc, 0x89abcdefU);
    PolyglotEntry e = decode_polyglot_entry((const unsigned char*)bytes.data());
    EXPECT_EQ(e.key, 0x0123456789abcdefULL);
    EXPECT_EQ(e.move, 0x1f2e);
    EXPECT_EQ(e.weight, 0xfedc);
    EXPECT_EQ(e.learn, 0x89abcdefU);
}

// ---------------- choice and table ----------------

TEST(PolyglotProbe, TableAndBestMove) {
    engine_setup();
    const char* const fen = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
    const uint64_t key = polyglot_key(at(fen));
    // Castling both ways, a move not legal here, a zero weight, and two
    // equally heaviest moves (the first in the file wins).
    const std::string path = temp_path("table.bin");
    write_file(path, entry_bytes(key, word("e1h1"), 30) + entry_bytes(key, word("a2a4"), 50) +
                         entry_bytes(key, word("e2e5"), 90) + entry_bytes(key, word("h2h3"), 0) +
                         entry_bytes(key, word("e1a1"), 50));
    ASSERT_TRUE(open_quietly(path));
    Output o = probe(at(fen), true);
    char header[80];
    snprintf(header, sizeof(header), "Polyglot book: 5 entries for key %016llx\n", (unsigned long long)key);
    EXPECT_EQ(o.text, std::string(header) +
                          "   Move   Weight   Share\n"
                          " Ke1-g1       30  23.08%\n"
                          "  a2-a4       50  38.46%\n"
                          "   e2e5       90       -  not legal here\n"
                          "  h2-h3        0   0.00%\n"
                          " Ke1-c1       50  38.46%\n");
    EXPECT_EQ(coordinate(o.move), "a2a4");
    // Out of the book: nothing printed, no move.
    o = probe(at(START), true);
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(o.move, 0u);
}

TEST(PolyglotProbe, NothingToChooseGivesNoMove) {
    engine_setup();
    const uint64_t key = polyglot_key(at(START));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"weights 0", entry_bytes(key, word("e2e4"), 0) + entry_bytes(key, word("d2d4"), 0)},
        {"no legal move", entry_bytes(key, word("e2e5"), 9) + entry_bytes(key, word("e7e5"), 9)},
        {"legal only at weight 0", entry_bytes(key, word("e2e4"), 0) + entry_bytes(key, word("e1e2"), 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temp_path("none.bin");
        write_file(path, c.bytes);
        ASSERT_TRUE(open_quietly(path));
        for (bool best : {false, true})
            for (int round = 0; round < 20; round++) {
                Output o = probe(at(START), best);
                EXPECT_EQ(o.move, 0u);
                EXPECT_NE(o.text, "");
            }
    }
}

TEST(PolyglotProbe, WeightedChoiceFollowsTheWeights) {
    engine_setup();
    const uint64_t key = polyglot_key(at(START));
    const std::vector<std::pair<const char*, int>> moves = {
        {"e2e4", 600}, {"d2d4", 300}, {"c2c4", 90}, {"g1f3", 10}, {"b2b3", 0}, {"e2e5", 500}};
    std::string bytes;
    for (const auto& m : moves) bytes += entry_bytes(key, word(m.first), (uint16_t)m.second);
    const std::string path = temp_path("weights.bin");
    write_file(path, bytes);
    ASSERT_TRUE(open_quietly(path));
    srand(12345);
    const int draws = 20000;
    std::map<std::string, int> count;
    SearchWorker& w = at(START);
    MoveList legal;
    gen_legal_moves(w, legal);
    for (int i = 0; i < draws; i++) count[coordinate(polyglot_probe(w, legal, false, quiet))]++;
    // Legal moves of positive weight only, each near its share of 1000 (five
    // standard deviations of a binomial count).
    EXPECT_EQ(count.count("b2b3"), 0u);
    EXPECT_EQ(count.count("e2e5"), 0u);
    EXPECT_EQ(count.count("0"), 0u);
    for (const auto& m : moves) {
        if (m.second == 0 || !strcmp(m.first, "e2e5")) continue;
        const double p = m.second / 1000.0, mean = draws * p, sd = std::sqrt(draws * p * (1 - p));
        EXPECT_NEAR(count[m.first], mean, 5 * sd) << m.first;
    }
}

// ---------------- own book or Polyglot book ----------------

TEST(BookSelect, TheSettingChoosesTheBookTheRootAsks) {
    engine_setup();
    // An own book where 1. e4 is the only move for White.
    const std::string own = temp_path("own.dat"), pgn = temp_path("own.pgn");
    write_file(pgn, "[Result \"1-0\"]\n\n1. e4 e5 1-0\n");
    testing::internal::CaptureStdout();
    ASSERT_EQ(build_book(pgn.c_str(), own.c_str(), 1000, 20, BOOK_ALL_MOVES, print_out), 1);
    ASSERT_TRUE(open_book_file(own.c_str(), print_out));
    testing::internal::GetCapturedStdout();
    // A Polyglot book where 1. d4 is.
    const std::string bin = temp_path("select.bin");
    write_file(bin, entry_bytes(polyglot_key(at(START)), word("d2d4"), 1));
    const std::string damaged = temp_path("select_damaged.bin");
    write_file(damaged, "0123456789");
    auto choice = [](Printer say) {
        SearchWorker& w = at(START);
        MoveList legal;
        gen_legal_moves(w, legal);
        return coordinate(probe_selected_book(w, legal, say));
    };
    const struct {
        const char* what;
        std::string setting;
        bool opened;
        const char* shown;  // selected_book_file
        const char* move;
        int lines;          // printed by the selection
    } cases[] = {
        {"start-up", "", false, "", "e2e4", 0},
        {"a Polyglot book", bin, true, bin.c_str(), "d2d4", 1},
        {"none", "none", false, "", "e2e4", 0},
        {"again", bin, true, bin.c_str(), "d2d4", 1},
        {"a UCI GUI's empty text", "<empty>", false, "", "e2e4", 0},
        {"a damaged file: no book at all", damaged, false, damaged.c_str(), "0", 1},
        {"an empty setting", "", false, "", "e2e4", 0},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        if (!first) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(select_book_file(c.setting.c_str(), print_out), c.opened);
            out = testing::internal::GetCapturedStdout();
        }
        first = false;
        EXPECT_EQ(lines_of(out), c.lines) << out;
        if (c.opened) {
            EXPECT_EQ(out, "Polyglot book " + bin + ": 1 entry\n");
        }
        EXPECT_STREQ(selected_book_file(), c.shown);
        EXPECT_EQ(choice(quiet), c.move);
    }
    // The "book" command's table comes from the chosen book too.
    select_book_file(bin.c_str(), quiet);
    testing::internal::CaptureStdout();
    list_selected_book(at(START), print_out);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("  d2-d4        1 100.00%\n"), std::string::npos);
    // The best-move setting and the start-up state.
    EXPECT_FALSE(book_best_move());
    set_book_best_move(true);
    EXPECT_TRUE(book_best_move());
    reset_book_choice();
    EXPECT_FALSE(book_best_move());
    EXPECT_STREQ(selected_book_file(), "");
    EXPECT_FALSE(polyglot_book_open());
    EXPECT_EQ(choice(quiet), "e2e4");
}

}  // namespace
