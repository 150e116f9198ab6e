#include "fuzz_common.h"
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "board/tables.h"
#include "eval/bitbase.h"
#include "eval/eval_tables.h"
#include "eval/pcsq.h"
#include "frontend/commands.h"
#include "frontend/engine_state.h"
#include "frontend/game.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/start_up.h"
#include "frontend/thinking.h"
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
    set_depth_limit(2);
    game.engine_side = 2;
    egbb_loaded = 0;
    srand(1);
}

}  // namespace fuzz
