// The UCI session on arbitrary input lines, with the words that would start
// long or blocking work capped: every "go" is limited in depth, clock and
// nodes and followed by the "stop" (or "ponderhit") it may wait for. The
// lines reach the engine through standard input, a pipe, so a running search
// reads what follows while it thinks, as under a GUI.
#include <strings.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/session.h"
#include "frontend/uci.h"
#include "frontend/uci_search.h"
#include "fuzz_common.h"

namespace {
const int MAX_LINES = 64;
const int DEPTH = 2;
const int MAX_DEPTH = 3;
int input_pipe = -1;  // write end; the read end is standard input

std::string capped(const char* w, long long cap) {
    return strtoll(w, nullptr, 10) > cap ? std::to_string(cap) : std::string(w);
}

// A go keyword that takes a number, and the cap of that number.
long long number_cap(const char* w) {
    static const struct {
        const char* name;
        long long cap;
    } table[] = {{"wtime", 2000}, {"btime", 2000}, {"winc", 100}, {"binc", 100}, {"movestogo", 1000},
                 {"movetime", 50}, {"depth", MAX_DEPTH}, {"nodes", 20000}, {"mate", 2}};
    for (const auto& e : table)
        if (!strcmp(w, e.name)) return e.cap;
    return -1;
}

// One input line as the engine gets it, and the lines added after it.
std::string rewrite(char** words) {
    std::vector<std::string> out;
    std::string after;
    const char* first = words[0] ? words[0] : "";
    for (int i = 0; words[i]; i++) out.push_back(words[i]);
    if (!strcmp(first, "go")) {
        bool bounded = false, ponder = false;
        for (size_t i = 1; i < out.size(); i++) {
            const long long cap = number_cap(out[i].c_str());
            if (!strcmp(out[i].c_str(), "depth") || !strcmp(out[i].c_str(), "mate")) bounded = true;
            if (out[i] == "ponder") ponder = true;
            if (cap >= 0 && i + 1 < out.size()) {
                out[i + 1] = capped(out[i + 1].c_str(), cap);
                i++;
            }
        }
        if (!bounded) {
            out.push_back("depth");
            out.push_back(std::to_string(DEPTH));
        }
        after = ponder ? "ponderhit\nstop\n" : "stop\n";
    } else if (!strcmp(first, "setoption")) {
        for (size_t i = 1; i + 1 < out.size(); i++) {
            if (strcasecmp(out[i].c_str(), "value")) continue;
            const std::string& name = out[i - 1];
            if (!strcasecmp(name.c_str(), "Hash")) out[i + 1] = capped(out[i + 1].c_str(), 8);
            else if (!strcasecmp(name.c_str(), "Threads")) out[i + 1] = capped(out[i + 1].c_str(), 2);
            else if (!strcasecmp(name.c_str(), "BookFile")) {
                // A file of the scratch folder: the Polyglot book, another file, or none.
                static const char* const files[] = {"poly.bin", "games.pgn", "missing", ""};
                size_t h = 0;
                for (char c : out[i + 1]) h = h * 31 + (unsigned char)c;
                const char* f = files[h % 4];
                out.resize(i + 1);
                out.push_back(*f ? fuzz::scratch_path(f) : std::string("<empty>"));
            } else if (!strcasecmp(name.c_str(), "BitbasePath")) {
                // A folder without the library: the load fails, as for any wrong path.
                out.resize(i + 1);
                out.push_back(fuzz::scratch_dir());
            }
            break;
        }
    } else if (!strcmp(first, "bench")) {
        out.resize(1);
        out.push_back("1");
    }
    std::string line;
    for (const std::string& w : out) line += (line.empty() ? "" : " ") + w;
    return line + "\n" + after;
}

// The session's loop over the lines waiting in the pipe, which stays open.
void session_loop() {
    static char line[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    while (uci_line_held() || input_available()) {
        if (!uci_next_line(line, words)) break;
        if (!uci_execute(words)) break;
    }
    // Lines after a quit are not for this input.
    while (input_available() && uci_read_line(line)) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    input_pipe = fuzz::make_input_pipe();
    start_uci_session();
    fuzz::write_file(fuzz::scratch_path("games.pgn"), fuzz::sample_pgn, strlen(fuzz::sample_pgn));
    if (!fuzz::write_sample_polyglot_book(fuzz::scratch_path("poly.bin"))) fuzz::fail("cannot write", "poly.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    uci_settings = UciSettings();
    static const bool trace = getenv("FUZZ_TRACE") != nullptr;
    static char piece[UCI_LINE_BYTES];
    static char* words[UCI_MAX_WORDS];
    std::string input;
    size_t pos = 0;
    for (int n = 0; pos < size && n < MAX_LINES; n++) {
        size_t len = 0;
        while (pos < size && len + 1 < sizeof(piece)) {
            char c = (char)data[pos++];
            piece[len++] = c;
            if (c == '\n') break;
        }
        piece[len] = 0;
        split_words(piece, words, UCI_MAX_WORDS);
        input += rewrite(words);
    }
    if (trace) fputs(input.c_str(), stderr);
    fuzz::send_input(input_pipe, input);
    session_loop();
    apply_pending();
    fuzz::check_consistent(game.position, "game position after the UCI commands");
    return 0;
}
