// EPD test runners: evaluation symmetry and searches over a file of positions.
#pragma once
// false: the program is quitting (a "quit" arrived during runsearch)
bool run_eval_file(const char* name);
bool run_search_file(const char* name);
