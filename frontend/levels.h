// Strength levels for people to play against. Below full strength a move's
// search is short (a depth and a node limit that grow with the level) and
// looks at several lines; the move is then chosen among them as a weaker
// player would: the better a line, the likelier, the more so the higher the
// level. A mate in one is never missed and a weak level never resigns.
// Analysis is always at full strength.
#pragma once
#include <cstdint>
#include "board/types.h"

struct Position;

const int FULL_STRENGTH_LEVEL = 20;

struct LevelSettings {
    int skill_level = FULL_STRENGTH_LEVEL;  // "Skill Level" 0-20
    bool limit_strength = false;            // UCI_LimitStrength: the level follows elo
    int elo = 0;                            // UCI_Elo (0 until set: the strongest calibrated)
};
extern LevelSettings level_settings;

// The level as a number from 0 to 20 (UCI_Elo gives fractions between levels).
double playing_level();
bool below_full_strength();

// The Elo range of UCI_Elo, from the calibration.
int level_elo_min();
int level_elo_max();
// The level of an Elo within the range (interpolated between the calibrated levels).
double level_of_elo(int elo);

// What a search at a level may do.
struct LevelLimits {
    int depth;          // plies
    uint64_t nodes;     // all threads together
    int lines;          // principal variations to choose from
    double spread;      // centipawns: how far below the best a line is still taken often
};
LevelLimits level_limits(double level);

// A move that mates at once among those allowed (nullptr: all), or 0.
Move mate_in_one(Position& p, bool (*allowed)(const Position& p, Move m) = nullptr);
// The line to play among the search's lines (root_state.lines), best first:
// a random choice in which a line scoring d below the best is taken
// exp(-d / spread) times as often. Never a line that is mated or loses a
// mate the best line avoids.
int choose_line(const int* scores, int count, double spread, double unit_random);
