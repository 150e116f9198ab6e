// Shared set-up of the fuzz targets: one engine start-up per process, a
// reset between inputs, and a private scratch folder for files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct SearchWorker;
struct Position;

namespace fuzz {

// Once per process: the start-up order of the engine's main, with standard
// output and input on /dev/null (the fuzzer reports on standard error).
void init_engine();

// Puts back what one input may have changed in the global engine state.
void reset_engine();

// The process's scratch folder, created on first use and removed at exit.
const std::string& scratch_dir();
std::string scratch_path(const char* name);
bool write_file(const std::string& path, const void* data, size_t size);

// Standard input becomes the read end of a pipe with room for a whole input
// (and what a target adds to it); returns the write end, which stays open,
// so the engine never sees the end of its input.
int make_input_pipe();
// Writes the whole text into the pipe.
void send_input(int pipe_end, const std::string& text);

// A few short games, used to make a small book.
extern const char* const sample_pgn;

// A Polyglot book of the positions of sample_pgn's games, each with the
// move played there (weight 1), sorted by key; false if it cannot be written.
bool write_sample_polyglot_book(const std::string& path);

// A search worker of its own set up from a fixed FEN (failing when it is refused).
SearchWorker* new_position(const char* fen);

// Stops the process with a message when a checked property fails (the
// fuzzer treats the abort as a crash and keeps the input).
[[noreturn]] void fail(const char* what, const char* detail);

// Checks the debug consistency of w's derived fields, failing with `when`.
void check_consistent(const Position& w, const char* when);

}  // namespace fuzz
