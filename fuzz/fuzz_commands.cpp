// The command interpreter on arbitrary input lines, in force mode, with the
// words that would start long or blocking work capped or redirected. The
// lines reach the engine through standard input, a pipe here, and are read
// by the engine's own loop: a running search reads what follows while it
// thinks, as it does in play.
#include <unistd.h>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "book/book.h"
#include "frontend/xboard_commands.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
const int MAX_LINES = 64;
// Lines of at most 255 characters keep each case small.
const size_t LINE_LIMIT = 255;
// Searches are depth 2, except one per input: up to depth 3 (null moves),
// or 5 after a second thread was asked for (splits).
const int DEPTH = 2;
const int DEEP_DEPTH = 3;
const int DEEP_THREADS_DEPTH = 5;
const char* const input_files[] = {"games.pgn", "book.bin", "pos.epd", "out0.bin", "out1.bin", "missing", "poly.bin"};
const char* const output_files[] = {"out0.bin", "out1.bin"};

const char* const sample_epd =
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm e4;\n"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - id \"kiwipete\";\n"
    "8/8/8/4k3/8/8/4P3/4K3 w - - dm 0;\n";

std::string book_name;
int input_pipe = -1;  // write end; the read end is standard input

// How many words after a command it reads (as the interpreter counts them).
int argument_words(const char* w) {
    static const struct {
        const char* name;
        int n;
    } table[] = {{"protover", 1}, {"accepted", 1}, {"rejected", 1}, {"name", 1}, {"st", 1}, {"sd", 1},
                 {"level", 3}, {"time", 1}, {"otim", 1}, {"setboard", 6}, {"result", INT_MAX}, {"ht", 1},
                 {"pht", 1}, {"eht", 1}, {"resign", 1}, {"mt", 1}, {"cores", 1}, {"egbb_path", 1},
                 {"egbb_cache_size", 1}, {"egbb_load_type", 1}, {"book", 1}, {"build", 5}, {"merge", 5},
                 {"log", 1}, {"pvstyle", 1}, {"perft", 1}, {"runeval", 1}, {"runsearch", 1},
                 {"memory", 1}, {"ping", 1}, {"nps", 1}, {"exclude", 1}, {"include", 1}, {"usermove", 1},
                 {"rating", 2}, {"ics", 1}, {"egtpath", 2}, {"variant", 1}, {"setscore", 2}, {"lift", 1},
                 {"put", 1}, {"hover", 1}, {"option", 1}, {"book_file", 1}, {"book_best", 1}};
    for (const auto& e : table)
        if (!strcmp(w, e.name)) return e.n;
    return 0;
}

// Commands without arguments; any other word without arguments is a move.
bool plain_command(const char* w) {
    static const char* const names[] = {"xboard", "computer", "post", "nopost", "random", "?", ".", "hard", "easy",
                                        "force", "exit", "new", "undo", "remove", "quit", "help", "d",
                                        "mirror", "history", "moves", "score", "playother", "hint", "bk", "draw",
                                        "pause", "resume", "white", "black"};
    for (const char* n : names)
        if (!strcmp(w, n)) return true;
    return false;
}

// The deep search of an input: unused, set (waiting for its search), spent.
enum DeepState { DEEP_UNUSED, DEEP_SET, DEEP_SPENT };
struct Deep {
    DeepState state = DEEP_UNUSED;
    bool threads = false;  // "mt" or "cores" with 2 seen
};

// One line of words rewritten as units: a command with its arguments and
// the words added after it. A line cut to fit is cut between units.
struct Rewriter {
    Deep& deep;
    std::vector<std::vector<std::string>> units;

    explicit Rewriter(Deep& d) : deep(d) {}

    void unit(const char* w) { units.push_back({w}); }
    void add(const std::string& w) { units.back().push_back(w); }

    // The number the interpreter reads, capped from above.
    void add_capped(const char* w, long long cap) {
        if (strtoll(w, nullptr, 10) > cap) add(std::to_string(cap));
        else add(w);
    }

    static size_t pick(const char* w, size_t n) {
        size_t h = 0;
        for (const char* p = w; *p; p++) h = h * 31 + (unsigned char)*p;
        return h % n;
    }
    void add_input_file(const char* w) {
        add(fuzz::scratch_path(input_files[pick(w, sizeof(input_files) / sizeof(*input_files))]));
    }
    void add_output_file(const char* w) {
        add(fuzz::scratch_path(output_files[pick(w, sizeof(output_files) / sizeof(*output_files))]));
    }

    void depth_unit(int d) {
        unit("sd");
        add(std::to_string(d));
    }

    void rewrite(char** words) {
        int i = 0;
        // A search that ends a line early (analyze) must not leave it deep.
        if (deep.state == DEEP_SPENT) depth_unit(DEPTH);
        while (words[i]) {
            const char* w = words[i];
            int avail = 0;
            while (avail < argument_words(w) && words[i + 1 + avail]) avail++;
            char** a = words + i + 1;
            const bool search_word = !strcmp(w, "go") || !strcmp(w, "analyze") ||
                                     (!strcmp(w, "runsearch") && avail == 1) ||
                                     (argument_words(w) == 0 && !plain_command(w));
            unit(w);
            if (!strcmp(w, "st") && avail == 1) {
                // Timed searches would make runs slow and irregular.
                add(a[0]);
                add("sd");
                add(std::to_string(DEPTH));
            } else if (!strcmp(w, "level") && avail == 3) {
                for (int k = 0; k < 3; k++) add(a[k]);
                add("sd");
                add(std::to_string(DEPTH));
            } else if (!strcmp(w, "sd") && avail == 1) {
                if (deep.state == DEEP_UNUSED && strtoll(a[0], nullptr, 10) > DEPTH) {
                    deep.state = DEEP_SET;
                    add_capped(a[0], deep.threads ? DEEP_THREADS_DEPTH : DEEP_DEPTH);
                } else {
                    add_capped(a[0], DEPTH);
                }
            } else if (!strcmp(w, "perft") && avail == 1) {
                add_capped(a[0], 2);
            } else if ((!strcmp(w, "mt") || !strcmp(w, "cores")) && avail == 1) {
                add_capped(a[0], 2);
                deep.threads = strtoll(a[0], nullptr, 10) >= 2;
            } else if ((!strcmp(w, "ht") || !strcmp(w, "pht") || !strcmp(w, "eht") || !strcmp(w, "memory")) &&
                       avail == 1) {
                add_capped(a[0], 8);
            } else if (!strcmp(w, "build") && avail == 5) {
                add_input_file(a[0]);
                add_output_file(a[1]);
                for (int k = 2; k < 5; k++) add(a[k]);
            } else if (!strcmp(w, "merge") && avail == 5) {
                add_input_file(a[0]);
                add_input_file(a[1]);
                add_output_file(a[2]);
                add(a[3]);
                add(a[4]);
            } else if ((!strcmp(w, "runeval") || !strcmp(w, "runsearch") || !strcmp(w, "book_file")) && avail == 1) {
                add_input_file(a[0]);
            } else if (!strcmp(w, "option") && avail == 1 && !strncmp(a[0], "BookFile=", 9)) {
                // The option's value is the rest of the line: a file of the scratch folder, and nothing after it.
                add("BookFile=" + fuzz::scratch_path(input_files[pick(a[0], sizeof(input_files) / sizeof(*input_files))]));
                break;
            } else {
                for (int k = 0; k < avail; k++) add(a[k]);
            }
            if (search_word && deep.state == DEEP_SET) {
                deep.state = DEEP_SPENT;
                unit("sd");
                add(std::to_string(DEPTH));
            }
            i += 1 + avail;
        }
    }

    // The units that fit in one line of input, with its newline.
    std::string text() const {
        std::string line;
        for (const auto& u : units) {
            std::string piece;
            for (const auto& w : u) piece += (piece.empty() && line.empty() ? "" : " ") + w;
            if (line.size() + piece.size() + 1 > LINE_LIMIT) break;
            line += piece;
        }
        return line + "\n";
    }
};

// The engine's main loop, over the lines waiting in the pipe. The pipe
// stays open, so the engine never sees the end of its input.
void main_loop() {
    static char line[INPUT_LINE_BYTES];
    static char* words[INPUT_MAX_WORDS];
    while (input_available()) {
        if (!read_input_line(line)) break;
        split_words(line, words, INPUT_MAX_WORDS);
        if (!run_input_line(words)) break;
    }
    // Lines after a quit are not for this input.
    while (input_available() && read_input_line(line)) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    input_pipe = fuzz::make_input_pipe();
    fuzz::write_file(fuzz::scratch_path("games.pgn"), fuzz::sample_pgn, strlen(fuzz::sample_pgn));
    fuzz::write_file(fuzz::scratch_path("pos.epd"), sample_epd, strlen(sample_epd));
    book_name = fuzz::scratch_path("book.bin");
    build_book(fuzz::scratch_path("games.pgn").c_str(), book_name.c_str(), 100000, 30, BOOK_ALL_MOVES, print_out);
    if (!fuzz::write_sample_polyglot_book(fuzz::scratch_path("poly.bin"))) fuzz::fail("cannot write", "poly.bin");
    open_book_file(book_name.c_str(), print_out);
    fuzz::reset_engine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    engine.use_book = true;
    // FUZZ_TRACE=1 shows the lines as the engine gets them.
    static const bool trace = getenv("FUZZ_TRACE") != nullptr;
    static char piece[256];
    static char* words[256];
    std::string input = "force\n";
    Deep deep;
    size_t pos = 0;
    for (int n = 0; pos < size && n < MAX_LINES; n++) {
        // Up to the newline or LINE_LIMIT bytes.
        size_t len = 0;
        while (pos < size && len < LINE_LIMIT) {
            char c = (char)data[pos++];
            piece[len++] = c;
            if (c == '\n') break;
        }
        piece[len] = 0;
        split_words(piece, words, 256);
        Rewriter r(deep);
        r.rewrite(words);
        input += r.text();
    }
    if (trace) fputs(input.c_str(), stderr);
    fuzz::send_input(input_pipe, input);
    main_loop();
    fuzz::check_consistent(game.position, "game position after the commands");
    for (const char* name : output_files) unlink(fuzz::scratch_path(name).c_str());
    return 0;
}
