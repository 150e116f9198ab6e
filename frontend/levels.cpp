#include "frontend/levels.h"
#include <cmath>
#include "board/rules.h"
#include "search/search_params.h"

LevelSettings level_settings;

namespace {
// The Elo of each level, measured against engines of known rating (see
// bench/RESULTS.md); UCI_Elo is interpolated between them.
const int calibrated_elo[FULL_STRENGTH_LEVEL + 1] = {
    800,  900,  1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800,
    1900, 2000, 2050, 2100, 2150, 2200, 2250, 2300, 2350, 2400,
};

struct LevelParams {
    int base_depth;      // plies at level 0, one more for every depth_step levels
    double depth_step;
    double base_nodes;   // at level 0, times node_growth for every level
    double node_growth;
    int lines;
    double base_spread;  // centipawns at level 0, times spread_decay for every level
    double spread_decay;
};

const LevelParams lp = {
    .base_depth = 2,
    .depth_step = 2.0,
    .base_nodes = 500,
    .node_growth = 1.55,
    .lines = 4,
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
    l.spread = lp.base_spread * std::pow(lp.spread_decay, level);
    return l;
}

Move mate_in_one(Position& p) {
    MoveList legal;
    gen_legal_moves(p, legal);
    for (int i = 0; i < legal.count; i++) {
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
