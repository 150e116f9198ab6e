// Standard input and output as each system needs them: prepared at start-up,
// asked without waiting whether input is there, and read line by line.
#pragma once

// Unbuffered standard input (buffered output is flushed by every print),
// binary streams on Windows so that lines go out with "\n" and come in as
// sent, Ctrl-C ignored, and a closed output seen as a failed write, never a
// signal. Also chooses how input is watched (below).
void prepare_console();

// Whether standard input can be read now without waiting; the end of input
// counts as readable.
bool console_input_ready();

// One line of at most size - 1 characters, line end included when it fits,
// as fgets reads it; false at the end of input or on a read error.
bool read_console_line(char* buf, int size);
