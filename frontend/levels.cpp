#include "frontend/levels.h"
#include <algorithm>
#include <cmath>
#include "board/rules.h"
#include "search/search_params.h"

LevelSettings level_settings;

namespace {
// The Elo of each level, measured in games against other engines with
// Fairy-Max at its list rating (see bench/RESULTS.md); UCI_Elo is
// interpolated between them.
const int calibrated_elo[FULL_STRENGTH_LEVEL + 1] = {
    687,  787,  800,  913,  1025, 1146, 1305, 1438, 1624, 1795, 1906,
    1995, 2117, 2174, 2283, 2415, 2441, 2509, 2542, 2542, 2668,
};

struct LevelParams {
    int base_depth;      // plies at level 0, one more for every depth_step levels
    double depth_step;
    double base_nodes;   // at level 0, times node_growth for every level
    double node_growth;
    int lines;
    int narrow_after;    // above this level one line fewer a level (the clock binds there)
    int min_lines;
    double base_spread;  // centipawns at level 0, times spread_decay for every level
    double spread_decay;
};

const LevelParams lp = {
    .base_depth = 2,
    .depth_step = 2.0,
    .base_nodes = 500,
    .node_growth = 1.55,
    .lines = 4,
    .narrow_after = 16,
    .min_lines = 2,
    .base_spread = 200,
    .spread_decay = 0.8,
};
}  // namespace

int level_elo_min() { return calibrated_elo[0]; }
int level_elo_max() { return calibrated_elo[FULL_STRENGTH_LEVEL]; }

double level_of_elo(int elo) {
    if (elo <= calibrated_elo[0]) return 0;
    for (int k = 1; k <= FULL_STRENGTH_LEVEL; k++)
        if (elo <= calibrated_elo[k])
            return k - 1 + (double)(elo - calibrated_elo[k - 1]) / (calibrated_elo[k] - calibrated_elo[k - 1]);
    return FULL_STRENGTH_LEVEL;
}

double playing_level() {
    if (level_settings.limit_strength && level_settings.elo > 0) return level_of_elo(level_settings.elo);
    return level_settings.skill_level;
}

bool below_full_strength() { return playing_level() < FULL_STRENGTH_LEVEL; }

LevelLimits level_limits(double level) {
    LevelLimits l;
    l.depth = lp.base_depth + (int)(level / lp.depth_step);
    if (l.depth > MAX_SEARCH_DEPTH) l.depth = MAX_SEARCH_DEPTH;
    l.nodes = (uint64_t)(lp.base_nodes * std::pow(lp.node_growth, level));
    l.lines = lp.lines;
    if (level > lp.narrow_after) l.lines = std::max(lp.min_lines, lp.lines - (int)(level - lp.narrow_after));
    l.spread = lp.base_spread * std::pow(lp.spread_decay, level);
    return l;
}

Move mate_in_one(Position& p, bool (*allowed)(const Position& p, Move m)) {
    MoveList legal;
    gen_legal_moves(p, legal);
    for (int i = 0; i < legal.count; i++) {
        if (allowed && !allowed(p, legal.moves[i])) continue;
        p.make_move(legal.moves[i]);
        MoveList replies;
        gen_legal_moves(p, replies);
        const bool mate = replies.count == 0 && p.side_in_check();
        p.unmake_move();
        if (mate) return legal.moves[i];
    }
    return 0;
}

int choose_line(const int* scores, int count, double spread, double unit_random) {
    if (count <= 1 || scores[0] >= MATE_BOUND) return 0;
    double weight[MAX_MOVES], total = 0;
    for (int k = 0; k < count && k < MAX_MOVES; k++) {
        // a line that is mated, or loses a mate the best line avoids, is not taken
        const bool lost = scores[k] <= -MATE_BOUND && scores[0] > -MATE_BOUND;
        weight[k] = lost ? 0 : std::exp(-(scores[0] - scores[k]) / (spread > 1 ? spread : 1));
        total += weight[k];
    }
    double x = unit_random * total;
    for (int k = 0; k < count && k < MAX_MOVES; k++) {
        if (x < weight[k]) return k;
        x -= weight[k];
    }
    return 0;
}
