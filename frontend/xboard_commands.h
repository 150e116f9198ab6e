// The command interpreter: executes a null-ended list of words.
#pragma once

// A text of commands (the configuration file, the command line): several
// commands per line; an unknown word is reported and the next one read.
// false: stop (quit, or a running search must end).
bool run_commands(char** words);
// A line from standard input, as a GUI sends it: "name" takes the rest of
// the line, and nothing after an unknown word is executed.
bool run_input_line(char** words);
// The input lines that wait while work runs, executed as lines from a GUI:
// the xboard protocol's input server.
void execute_waiting_input();
