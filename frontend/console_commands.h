// The console's own commands, the same under both protocols: the board,
// the moves, the history, the static score, perft and the bench. One table
// that the xboard and the UCI command tables fall back on.
#pragma once

// The word after the command that is its own.
enum ConsoleWord {
    NO_WORD,
    A_WORD,    // the next word, which it needs (without one the command does nothing)
    A_NUMBER,  // the next word if it is a number
};

struct ConsoleCommand {
    const char* name;
    ConsoleWord word;
    // Runs work on the main search block: not while a search runs (xboard
    // refuses it, UCI keeps the line until the search has ended).
    bool needs_idle;
    void (*run)(const char* word);  // its word, or nullptr
    const char* help;
};

const ConsoleCommand* find_console_command(const char* name);
// Whether next (the word after the command, or nullptr) is the command's own.
bool takes_word(const ConsoleCommand& c, const char* next);
void print_console_help();
