// Endgame bitbase interface: loading the library at run time and probing it.
#pragma once
#include <atomic>
#include <cstddef>

struct Position;

// The library knows positions of at most this many men, kings included.
const int MAX_BITBASE_MEN = 5;

// What the library loads (egbb_load_type): nothing, the 3- and 4-men
// tables, the 5-men tables as they are first probed, or all of them.
enum EgbbLoadType { EGBB_LOAD_NONE = 0, EGBB_LOAD_FOUR_MEN = 1, EGBB_LOAD_FIVE_MEN_ON_USE = 2, EGBB_LOAD_FIVE_MEN = 3 };

// The settings of the commands egbb_path, egbb_cache_size and egbb_load_type.
struct BitbaseSettings {
    char egbb_path[256] = "./egbb/";
    int egbb_cache_size = 4;                  // megabytes
    int egbb_load_type = EGBB_LOAD_FOUR_MEN;  // an EgbbLoadType, as the command gave it
};
extern BitbaseSettings bitbase_settings;
// Set once the library and its tables are loaded.
extern std::atomic<int> egbb_loaded;

// Where the library's lines about damaged files go: one line each, without
// its line end, from the loading thread or any thread that probes. Set
// before loading; null leaves them on standard error.
void set_bitbase_fault_report(void (*report)(const char* line));
// Loads the library of the settings' path and hands it the tables to load;
// false when the library cannot be loaded, with the reason in why when the
// file is there but damaged (empty otherwise).
bool load_bitbases(const BitbaseSettings& settings, char* why, size_t why_size);
// The library's score for the side to move; false when it has none (99999),
// and where an en-passant capture is legal (the tables know no such right).
// The position is the same afterwards.
bool probe_bitbase(Position& p, int* score);
