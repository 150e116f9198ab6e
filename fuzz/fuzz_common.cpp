#include "fuzz_common.h"
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>
#include "board/notation.h"
#include "board/tables.h"
#include "book/polyglot.h"
#include "eval/bitbase.h"
#include "eval/eval_tables.h"
#include "eval/pcsq.h"
#include "frontend/xboard_commands.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/start_up.h"
#include "frontend/xboard_thinking.h"
#include "search/clock.h"
#include "search/move_order.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"

namespace fuzz {

const char* const sample_pgn =
    "[Event \"a\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 1-0\n\n"
    "[Event \"b\"]\n[Result \"0-1\"]\n\n"
    "1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 0-1\n\n"
    "[Event \"c\"]\n[Result \"1/2-1/2\"]\n\n"
    "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6 5. Nc3 a6 1/2-1/2\n\n"
    "[Event \"d\"]\n[Result \"1-0\"]\n\n"
    "1. c4 e5 2. Nc3 Nf6 3. g3 d5 4. cxd5 Nxd5 1-0\n";

namespace {
std::string dir;

void remove_scratch() {
    if (dir.empty()) return;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            unlink((dir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

}  // namespace

const std::string& scratch_dir() {
    if (dir.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorlen-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) fail("mkdtemp", pattern.c_str());
        dir = buf.data();
        atexit(remove_scratch);
    }
    return dir;
}

std::string scratch_path(const char* name) { return scratch_dir() + "/" + name; }

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

int make_input_pipe() {
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[0], STDIN_FILENO) < 0) fail("cannot make the input pipe", strerror(errno));
    close(fds[0]);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    setvbuf(stdin, nullptr, _IONBF, 0);
    clearerr(stdin);
    return fds[1];
}

void send_input(int pipe_end, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(pipe_end, text.data() + done, text.size() - done);
        if (n <= 0) fail("cannot write the input pipe", strerror(errno));
        done += (size_t)n;
    }
}

namespace {
void no_output(const char*, ...) {}

// The move word of a legal move: castling as the king taking its own rook.
uint16_t polyglot_word(Move m) {
    int from = move_from(m), to = move_to(m);
    if (move_is_castle(m)) to = to > from ? from + 3 : from - 4;
    int promo = 0;
    if (move_promotion(m)) {
        const int type = piece_type[move_promotion(m)];
        promo = type == KNIGHT ? 1 : type == BISHOP ? 2 : type == ROOK ? 3 : 4;
    }
    return (uint16_t)(file_of(to) | rank_of(to) << 3 | file_of(from) << 6 | rank_of(from) << 9 | promo << 12);
}
}  // namespace

bool write_sample_polyglot_book(const std::string& path) {
    static Position p;
    std::multimap<uint64_t, uint16_t> entries;
    std::istringstream words(sample_pgn);
    std::string w;
    // Tag words other than the game's first are not moves, nor are move
    // numbers and results; each game starts at its Event tag.
    while (words >> w) {
        if (w == "[Event") p.set_start();
        if (w[0] == '[' || w.back() == ']' || w.back() == '.' || (w.find('-') != std::string::npos && w[0] != 'O'))
            continue;
        char buf[32];
        snprintf(buf, sizeof(buf), "%s", w.c_str());
        Move m = 0;
        if (!parse_san(p, buf, &m)) fail("sample game move", w.c_str());
        entries.emplace(polyglot_key(p), polyglot_word(m));
        p.make_move(m);
    }
    std::string bytes;
    for (const auto& e : entries) {
        for (int i = 7; i >= 0; i--) bytes.push_back((char)(e.first >> (8 * i)));
        bytes.push_back((char)(e.second >> 8));
        bytes.push_back((char)e.second);
        bytes += std::string("\0\1\0\0\0\0", 6);  // weight 1, learn 0
    }
    // The engine must take it as a book.
    const bool ok = write_file(path, bytes.data(), bytes.size()) && open_polyglot_book(path.c_str(), no_output);
    close_polyglot_book();
    return ok;
}

SearchWorker* new_position(const char* fen) {
    SearchWorker* w = new SearchWorker;
    if (!w->set_fen(fen)) fail("fixed position rejected", fen);
    return w;
}

void fail(const char* what, const char* detail) {
    fprintf(stderr, "\n*** fuzz check failed: %s: %s\n", what, detail ? detail : "");
    abort();
}

void check_consistent(const Position& w, const char* when) {
    const char* what = "";
    if (!w.consistent(&what)) {
        char buf[256];
        snprintf(buf, sizeof(buf), "%s (%s)", what, when);
        fail("position inconsistent", buf);
    }
}

void init_engine() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!freopen("/dev/null", "w", stdout)) fail("freopen", "stdout");
    if (!freopen("/dev/null", "r", stdin)) fail("freopen", "stdin");
    srand(1);
    engine.start_time = get_time_ms();
    start_up_engine(false);
    install_xboard_hooks();
    set_input_server(execute_waiting_input);
    // No loader thread runs: "protover" must not wait for it.
    engine.egbb_loader_done = true;
    reset_engine();
}

void reset_engine() {
    fresh_engine_state();
    // Searches stay short and the engine plays neither side unless told.
    game.time_control.sd = 2;
    game.engine_side = PLAYS_NEITHER;
    egbb_loaded = 0;
    srand(1);
}

}  // namespace fuzz
