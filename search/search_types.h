// The named codes of the search's stack entries and of its table.
#pragma once

// The picker's stages, in order; a node in check has the evasions as its only stage.
enum GenStage {
    STAGE_NONE = 0,   // nothing generated yet
    STAGE_START = 1,  // the list is empty; the hash move or the evasions come next
    STAGE_HASH = 2,
    STAGE_CAPTURES = 3,
    STAGE_KILLERS = 4,
    STAGE_QUIETS = 5,
    STAGE_BAD_CAPTURES = 6,
    STAGE_EVASIONS = 7,
    STAGE_ROOT = 8,   // the root's remaining moves, handed out in list order at a root split
};
// How the moves of the current stage are handed out: in list order, or the
// best score first (captures and evasions by exchange, quiet moves by history).
enum SortMode { SORT_NONE = 0, SORT_BY_SCORE = 1, SORT_BY_HISTORY = 2 };

enum NodeType { NODE_PV = 0, NODE_CUT = 1, NODE_ALL = 2 };

// A node's phase: searching its null move, or its moves (0: neither yet).
enum NodePhase { PHASE_NONE = 0, PHASE_NULL_MOVE = 1, PHASE_MOVES = 2 };

// The type of a stored score; a PV move entry keeps only its move.
enum HashFlag { HASH_EXACT = 3, HASH_UPPER = 4, HASH_LOWER = 5, HASH_PV_MOVE = 6 };

// What a probe found. The three cutting results equal the flag of the
// entry that gave them.
enum ProbeResult {
    PROBE_MISS = 0,
    PROBE_AVOID_NULL = 1,  // an upper bound nearly deep enough and below beta: a null move would fail
    PROBE_HIT = 2,         // the entry's move, no cutoff
    PROBE_EXACT = HASH_EXACT,
    PROBE_UPPER = HASH_UPPER,  // at most alpha
    PROBE_LOWER = HASH_LOWER,  // at least beta
};
