// The command interpreter: executes a null-ended list of words.
#pragma once

// false: stop (quit, or a running search must end)
bool run_commands(char** words);

// True while find_best_move runs on the main search block.
extern bool search_running;
