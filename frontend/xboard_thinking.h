// What the search reports, as the xboard protocol shows it: thinking
// lines, statistics, and the hooks through which the search reaches the
// front end (input poll, clock, book).
#pragma once

struct SearchWorker;

// Fills the search's hooks with the xboard front end's.
void install_xboard_hooks();
// The thinking line's score: a mate as 10000 minus the plies to it.
int shown_score(int score);
