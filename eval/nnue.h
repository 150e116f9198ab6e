// The learned evaluation: a net of 768 inputs per side (the men by colour
// relative to that side, type and square, mirrored for Black), one hidden
// layer with clipped ReLU (or its square) per side, one output; integer
// arithmetic. Its
// first layer is an accumulator per ply, brought up to date from the moves
// of the position's history when a position is evaluated (only moved men
// change; a full refresh where no earlier ply of the line has one).
#pragma once
#include <cstddef>
#include <cstdint>

struct Position;

const int NNUE_INPUTS = 768;
const int NNUE_HIDDEN = 256;
const int NNUE_QA = 255;
const int NNUE_QB = 1024;
const int NNUE_SCALE = 400;
const int NNUE_VERSION = 1;
// Version 2: the squared clipped ReLU, its output weights in units of 64
// so that an activation times a weight fits in int16.
const int NNUE_VERSION_SQUARED = 2;
const int NNUE_QB_SQUARED = 64;
// Plies of accumulators a worker keeps, by history ply modulo the size.
const int NNUE_RING = 128;

struct alignas(64) NnueAccumulator {
    int16_t v[2][NNUE_HIDDEN];  // by perspective: White, Black
    uint64_t key;               // the position's hash key (0: none yet)
    int hply;
};

struct NnueRing {
    NnueAccumulator acc[NNUE_RING];
};

// The net file: magic, version, sizes, the weights, a checksum over all
// before it. False (the loaded net unchanged) with the reason in why.
bool nnue_load(const char* path, char* why, size_t why_size);
bool nnue_loaded();
// The file the loaded net came from ("" when none).
const char* nnue_loaded_path();

// The options EvalFile and Use NNUE. nnue_apply loads the file when the
// net is to be used and that file is not the one loaded (a relative name is
// looked for in the working folder, then beside the executable); false
// with the reason in why when it cannot, and the hand-written evaluation
// is then used.
extern const char* const nnue_default_file;
struct NnueSettings {
    char eval_file[256];
    bool use = false;
    NnueSettings();
};
extern NnueSettings nnue_settings;
bool nnue_apply(char* why, size_t why_size);

// The evaluation the search uses: the net when it is switched on and loaded.
extern bool nnue_active;
void nnue_set_active(bool on);

// Side-to-move score in centipawns; the ring (a worker's, or none) holds
// the accumulators of the line.
int nnue_evaluate(const Position& p, NnueRing* ring);

// ---- for the tests ----
enum NnuePath { NNUE_PORTABLE = 0, NNUE_SSE2 = 1, NNUE_AVX2 = 2 };
// The best path of this processor, and the path in use (tests force one).
NnuePath nnue_best_path();
void nnue_use_path(NnuePath path);
// A fresh accumulator of the position.
void nnue_refresh(const Position& p, NnueAccumulator& acc);
// The output from an accumulator for the side to move.
int nnue_output(const NnueAccumulator& acc, int side);
// The accumulator the ring holds for the position (brought up to date).
const NnueAccumulator& nnue_current(const Position& p, NnueRing& ring);
