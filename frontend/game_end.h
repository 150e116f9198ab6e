#pragma once
struct SearchWorker;
// 0 running, 1 white won, 2 black won, 3 drawn; prints the result line when asked.
int check_game_end(SearchWorker& w, bool print);
void print_game_record(const SearchWorker& w);
