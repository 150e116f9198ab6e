// The UCI front end: the same search, clock, book, bitbases, threads and
// tables driven through the other protocol. A session that begins with the
// line "uci" speaks it until "quit" or the end of input.
#pragma once

// Answers the first "uci" (already read) and serves the rest of the input.
void run_uci_session();
