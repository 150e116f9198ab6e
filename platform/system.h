// The process's clock, its random numbers and its own folder, as each
// system gives them.
#pragma once
#include <cstddef>
#include <cstdint>

// Milliseconds of a clock that only differences are taken of.
uint64_t system_clock_ms();

// The largest value of random_number: the same on every system.
const int RANDOM_NUMBER_MAX = 2147483647;
// A number from 0 to RANDOM_NUMBER_MAX from the generator seeded by srand.
int random_number();

// Makes the executable's own folder the working folder when that folder
// holds the named file; false (the working folder unchanged) otherwise.
bool enter_executable_folder_with(const char* file);
// The executable's folder with its separator at the end; false when unknown.
bool executable_folder(char* out, size_t size);
// Whether a file of that name can be opened for reading.
bool file_readable(const char* path);
