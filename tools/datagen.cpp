// Training data from quorlen's own games: one process plays games against
// itself at a fixed node budget and appends the quiet positions of each
// finished game, with the search's score and the game's result, to
// OUT/chunk-SEED.bin (format in tools/README-datagen.md). A restart with the
// same seed continues after the last game in the file.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include "board/rules.h"
#include "book/book.h"
#include "eval/bitbase.h"
#include "eval/eval_tables.h"
#include "eval/nnue.h"
#include "frontend/game_end.h"
#include "frontend/start_up.h"
#include "search/clock.h"
#include "search/root_search.h"
#include "search/search_state.h"
#include "search/threads.h"
#include "search/trans_table.h"
#include "search/worker.h"
#include "tools/datagen_format.h"

namespace {

// Sets the engine up with one worker, then plays numbered games in a loop and appends each game's
// records in one write. play_game takes an opening from make_opening, searches each position in
// worker_pool[0] and packs the ones it keeps. Two globals carry state between these steps:
// game_position is the real game, copied into the worker before each search, and last_score is the
// score the thinking hook last reported. The chunk also serves as the progress record, since the
// game number in its last record tells where to go on.
struct Options {
    std::string out_dir = ".";
    uint64_t seed = 1;
    uint64_t nodes = 5000;
    long games = 0;  // games the chunk is to hold (0: until stopped)
    std::string book;
    std::string egbb;
    std::string net;  // a net file: the games are played by the learned evaluation
    int frc_percent = 10;
    int book_percent = 40;
    int opening_margin = 200;  // centipawns
};

// SplitMix64: each call moves the caller's state on, so adding, dropping or reordering a draw
// changes everything drawn after it in that game.
uint64_t splitmix(uint64_t& s) {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A move's search: the node budget, no clock.
SearchLimits move_limits(const Options& o) {
    SearchLimits l;
    l.nodes = o.nodes;
    l.infinite = true;
    return l;
}

// The thinking hook overwrites this at each report, from the side to move's view. It is set to 0
// before a search, or a search that reports nothing would hand on the previous score.
int last_score = 0;
void record_score(SearchWorker&, int score) { last_score = score; }

void silent(const char*, ...) {}

// Chess960 start number n (0-959), the usual numbering.
std::string frc_fen(int n) {
    char rank[9] = "........";
    auto nth_free = [&](int k) {
        for (int i = 0; i < 8; i++)
            if (rank[i] == '.' && k-- == 0) return i;
        return -1;
    };
    // The number is taken apart digit by digit. 518 puts bishops on f and c and the queen on the
    // third free square (d), and leaves 5, the pair {1, 3}, for knights on b and g. Rooks and king
    // fill a, h and e: RNBQKBNR.
    rank[(n % 4) * 2 + 1] = 'B';
    n /= 4;
    rank[(n % 4) * 2] = 'B';
    n /= 4;
    rank[nth_free(n % 6)] = 'Q';
    n /= 6;
    static const int knights[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // Both squares are looked up before either knight is set, because a pair indexes the same five
    // free squares.
    const int a = nth_free(knights[n][0]), b = nth_free(knights[n][1]);
    rank[a] = 'N';
    rank[b] = 'N';
    rank[nth_free(0)] = 'R';
    rank[nth_free(0)] = 'K';
    rank[nth_free(0)] = 'R';
    std::string white(rank), black(rank);
    for (char& c : black) c = (char)(c - 'A' + 'a');
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w KQkq - 0 1";
}

// Men are stored in ascending square order, four bits each: the third man (n = 2) goes to the low
// half of pieces[1], the fourth to its high half. A reader needs the occupancy bits to place them.
// The game number and info stay 0 for the caller to fill.
DataRecord pack(const Position& p, int score) {
    DataRecord r;
    memset(&r, 0, sizeof(r));
    int n = 0;
    for (int i = 0; i < 64; i++) {
        int c = p.board[from64(i)];
        if (c == EMPTY) continue;
        r.occupancy |= 1ULL << i;
        r.pieces[n / 2] |= (uint8_t)(c << ((n & 1) * 4));
        n++;
    }
    r.score = (int16_t)score;
    r.side = (uint8_t)p.player;
    return r;
}

bool quiet_move(Move m) { return !move_captured(m) && !move_promotion(m); }

// Last game number in an existing chunk (-1: none); a torn last record is cut off.
long resume_point(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    const long whole = (long)(st.st_size / sizeof(DataRecord));
    if ((off_t)(whole * sizeof(DataRecord)) != st.st_size) {
        if (truncate(path.c_str(), (off_t)(whole * sizeof(DataRecord))) != 0) return -2;
    }
    if (whole == 0) return -1;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return -2;
    DataRecord r;
    fseek(f, (long)((whole - 1) * sizeof(DataRecord)), SEEK_SET);
    const bool ok = fread(&r, sizeof(r), 1, f) == 1;
    fclose(f);
    // -2 stands for a file that exists but could not be cut, opened or read; main stops on it
    // instead of starting again at game 0.
    return ok ? (long)r.game : -2;
}

long count_records(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)(st.st_size / sizeof(DataRecord)) : 0;
}

// The game's own position: a stopped search may leave the worker's behind.
Position game_position;

// A start in game_position: a Chess960 start or the standard one, a book
// line where a book is open, then a few random legal moves; false when the
// moves ended the game.
bool make_opening(const Options& o, uint64_t& rng, bool* frc) {
    Position& w = game_position;
    // One draw picks the kind: with the default shares 0-9 is Chess960, 10-49 the book and 50-99
    // the standard start. Without a book 10-49 also gets the standard start with its 6 to 10
    // random plies.
    const int kind = (int)(splitmix(rng) % 100);
    int random_plies;
    *frc = kind < o.frc_percent;
    if (*frc) {
        w.set_fen(frc_fen((int)(splitmix(rng) % 960)).c_str());
        random_plies = 2 + (int)(splitmix(rng) % 5);
    } else {
        w.set_start();
        random_plies = 6 + (int)(splitmix(rng) % 5);
    }
    if (!*frc && kind < o.frc_percent + o.book_percent && !o.book.empty()) {
        for (int i = 0; i < 16; i++) {
            MoveList legal;
            legal.count = 0;
            gen_legal_moves(w, legal);
            Move m = book_probe(w, legal, silent);
            if (!m) break;
            w.make_move(m);
        }
        random_plies = 1 + (int)(splitmix(rng) % 3);
    }
    for (int i = 0; i < random_plies; i++) {
        MoveList legal;
        legal.count = 0;
        gen_legal_moves(w, legal);
        if (legal.count == 0) return false;
        w.make_move(legal.moves[splitmix(rng) % legal.count]);
    }
    return check_game_end(w, false) == GAME_RUNNING;
}

struct GameStats {
    int positions = 0;
    int plies = 0;
};

// Plays game number g; its positions go to out.
GameStats play_game(const Options& o, uint64_t g, std::vector<DataRecord>& out) {
    GameStats st;
    // The stream depends only on the seed and the game number, so a restarted run draws the same
    // numbers for game g whatever was played before it.
    uint64_t rng = o.seed * 0x100000001B3ULL + g * 0x9E3779B97F4A7C15ULL;
    srand((unsigned)splitmix(rng));
    SearchWorker& sw = worker_pool[0];
    Position& w = game_position;
    // Openings that leave one side far ahead teach little: up to ten tries
    // for one within the opening margin.
    bool frc = false;
    // Passes 0 to 9 can be searched and accepted; pass 10 only leads to the return with out
    // untouched. Such a game adds no records, and main goes on to the next number.
    for (int attempt = 0;; attempt++) {
        if (make_opening(o, rng, &frc) && attempt < 10) {
            sw.copy_from(w);
            sw.to_root();
            last_score = 0;
            find_best_move(sw, move_limits(o));
            clear_stop_request();
            if (std::abs(last_score) <= o.opening_margin) break;
        }
        if (attempt >= 10) return st;
    }
    // Drops what the opening tries left in the tables, so the game's first search does not build
    // on them.
    clear_hash_tables();

    std::vector<DataRecord> game;
    int result = -1;  // White's points times two
    int win_run = 0, draw_run = 0;
    for (int ply = 0; ply < 400; ply++) {
        GameResult end = check_game_end(w, false);
        if (end != GAME_RUNNING) {
            result = end == WHITE_WON ? 2 : end == BLACK_WON ? 0 : 1;
            break;
        }
        MoveList legal;
        legal.count = 0;
        gen_legal_moves(w, legal);
        sw.copy_from(w);
        sw.to_root();
        last_score = 0;
        Move m = find_best_move(sw, move_limits(o));
        clear_stop_request();
        if (!m) break;
        const int score = last_score;
        // Forced moves, checks, captures, promotions and mate scores only skip the record; the
        // game itself goes on. The record holds the position before m is made, the one the score
        // belongs to.
        if (legal.count > 1 && !w.in_check() && quiet_move(m) && std::abs(score) < MATE_BOUND) {
            DataRecord r = pack(w, score);
            r.game = (uint32_t)g;
            r.info = frc ? DATA_INFO_960 : 0;
            game.push_back(r);
        }
        // Adjudication: a clear lead that both sides see, or a long level ending.
        const int white_score = w.player == 0 ? score : -score;
        if (std::abs(score) >= MATE_BOUND || std::abs(score) >= 1000) {
            win_run++;
        } else {
            win_run = 0;
        }
        // Six plies in a row are three searches by each side. The last score names the winner:
        // -1200 with Black to move makes white_score 1200 and the result 2.
        if (win_run >= 6) {
            result = white_score > 0 ? 2 : 0;
            break;
        }
        // A ply before 80 or a score beyond 8 either way sets the count back to 0, so the earliest
        // draw by this rule comes at ply 91.
        draw_run = (ply >= 80 && std::abs(score) <= 8) ? draw_run + 1 : 0;
        if (draw_run >= 12) {
            result = 1;
            break;
        }
        if (w.all_man_count <= MAX_BITBASE_MEN && egbb_loaded) {
            int bb = 0;
            if (probe_bitbase(w, &bb)) {
                // The sign of bb is read from the side to move: a negative bb with Black to move
                // makes both comparisons false, hence equal, and White gets 2.
                result = bb == 0 ? 1 : ((bb > 0) == (w.player == 0) ? 2 : 0);
                break;
            }
        }
        w.make_move(m);
        st.plies++;
    }
    if (result < 0) result = 1;  // over-long games count as drawn
    for (DataRecord& r : game) r.info |= (uint8_t)result;
    out.insert(out.end(), game.begin(), game.end());
    st.positions = (int)game.size();
    return st;
}

void usage() {
    fprintf(stderr,
            "usage: datagen --out DIR --seed N [--nodes N] [--games N] [--book FILE] [--egbb DIR]\n"
            "               [--frc PERCENT] [--book-share PERCENT] [--net FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) {
            usage();
            return 2;
        }
        if (!strcmp(a, "--out")) o.out_dir = v;
        else if (!strcmp(a, "--seed")) o.seed = strtoull(v, nullptr, 10);
        else if (!strcmp(a, "--nodes")) o.nodes = strtoull(v, nullptr, 10);
        else if (!strcmp(a, "--games")) o.games = strtol(v, nullptr, 10);
        else if (!strcmp(a, "--book")) o.book = v;
        else if (!strcmp(a, "--egbb")) o.egbb = v;
        else if (!strcmp(a, "--frc")) o.frc_percent = atoi(v);
        else if (!strcmp(a, "--book-share")) o.book_percent = atoi(v);
        else if (!strcmp(a, "--net")) o.net = v;
        else {
            usage();
            return 2;
        }
        i++;
    }
    if (o.nodes < 100) o.nodes = 100;
    start_up_engine(false);
    thread_pool.resize(1);
    alloc_trans_table(1 << 16);
    alloc_pawn_table(0, 1 << 14);
    alloc_eval_table(0, 1 << 14);
    search_hooks = SearchHooks();
    // play_game depends on this hook: without it last_score would stay 0, every searched opening
    // would pass the margin and every record would hold 0.
    search_hooks.thinking = record_score;
    if (!o.book.empty() && !open_book_file(o.book.c_str(), silent)) {
        fprintf(stderr, "datagen: cannot open the book %s\n", o.book.c_str());
        return 1;
    }
    if (!o.net.empty()) {
        char why[600];
        if (!nnue_load(o.net.c_str(), why, sizeof(why))) {
            fprintf(stderr, "datagen: %s\n", why);
            return 1;
        }
        nnue_set_active(true);
    }
    if (!o.egbb.empty()) {
        BitbaseSettings s;
        snprintf(s.egbb_path, sizeof(s.egbb_path), "%s/", o.egbb.c_str());
        char why[400];
        // Missing bitbases cost only a message, while a book or net that fails to load ends the
        // run.
        if (!load_bitbases(s, why, sizeof(why))) fprintf(stderr, "datagen: no bitbases (%s)\n", why);
    }

    if (mkdir(o.out_dir.c_str(), 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "datagen: cannot make %s: %s\n", o.out_dir.c_str(), strerror(errno));
        return 1;
    }
    const std::string path = o.out_dir + "/chunk-" + std::to_string(o.seed) + ".bin";
    // Runs before the file is opened for appending, since it may shorten it. -1 makes the first
    // game 0; a last record from game 41 makes it 42.
    const long last = resume_point(path);
    if (last == -2) {
        fprintf(stderr, "datagen: cannot read %s: %s\n", path.c_str(), strerror(errno));
        return 1;
    }
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) {
        fprintf(stderr, "datagen: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return 1;
    }
    uint64_t g = (uint64_t)(last + 1);
    long positions = count_records(path), games_done = 0, plies = 0;
    printf("seed %" PRIu64 ": %s, %ld positions, from game %" PRIu64 ", %" PRIu64 " nodes a move\n", o.seed,
           path.c_str(), positions, g, o.nodes);
    fflush(stdout);
    const int t0 = get_time_ms();
    long new_positions = 0;
    std::vector<DataRecord> buf;
    // The limit is on the game number, not on this run's games: with --games 100 and game 41 last
    // in the file, 42 to 99 are played.
    for (; o.games == 0 || (long)g < o.games; g++) {
        buf.clear();
        GameStats s = play_game(o, g, buf);
        if (!buf.empty() && fwrite(buf.data(), sizeof(DataRecord), buf.size(), f) != buf.size()) {
            fprintf(stderr, "datagen: write failed: %s\n", strerror(errno));
            return 1;
        }
        // Hands each finished game to the system at once, so a process killed later loses at most
        // the game in play.
        fflush(f);
        games_done++;
        positions += s.positions;
        new_positions += s.positions;
        plies += s.plies;
        if (games_done % 50 == 0 || getenv("DATAGEN_VERBOSE")) {
            const double sec = (get_time_ms() - t0) / 1000.0;
            printf("seed %" PRIu64 ": games %" PRIu64 ", positions %ld, %.0f positions/s, %.1f plies a game\n", o.seed,
                   g + 1, positions, new_positions / (sec > 0 ? sec : 1), (double)plies / games_done);
            fflush(stdout);
        }
    }
    fclose(f);
    return 0;
}
