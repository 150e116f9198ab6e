#include "platform/console.h"
#include <sys/select.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

void prepare_console() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
    signal(SIGINT, SIG_IGN);
    // A closed output pipe is seen as a failed write, and the engine ends.
    signal(SIGPIPE, SIG_IGN);
}

// Standard input is unbuffered: the descriptor alone tells whether a line
// waits, since no read-ahead can hide one in the stream.
bool console_input_ready() {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(STDIN_FILENO, &set);
    struct timeval tv = {0, 0};
    return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &tv) > 0;
}

bool read_console_line(char* buf, int size) { return fgets(buf, size, stdin) != nullptr; }
