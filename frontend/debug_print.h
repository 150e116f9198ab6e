#pragma once
struct SearchWorker;
void print_board(const SearchWorker& w);
void print_moves(SearchWorker& w);
void print_history(const SearchWorker& w);
