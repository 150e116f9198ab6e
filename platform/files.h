// Files where the systems differ: reading at an offset, a file written under
// a name of its own and renamed over its final one when complete, whether two
// names are one file, and whole lines of any length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens a file for reading only, in binary mode and without waiting (a named
// pipe given as a file does not block); -1, with errno set, when it cannot.
int open_read_only(const char* path);
void close_file(int fd);
// The size of an open file and whether it is a regular one; false when the
// system cannot say.
bool file_status(int fd, int64_t* size, bool* regular);
// Up to len bytes from offset on: the count read, 0 at the end, -1 on an error.
int64_t read_file_at(int fd, void* buf, size_t len, int64_t offset);

// A new file beside final_name under a name of its own (put in *temp), open
// for writing and reading in binary mode, with the permissions of a new file;
// null when it cannot be made.
FILE* create_temp_beside(const char* final_name, std::string* temp);
// Writes f through to the disk, closes it and puts temp in final_name's
// place (over an older file of that name); false, with temp removed and
// final_name untouched, when any step fails.
bool commit_temp(FILE* f, const std::string& temp, const char* final_name);
// Whether name is the file f has open, also through another name or a link.
bool same_file(const char* name, FILE* f);

// Reads a whole line, however long, into *line, growing it as needed (as
// POSIX getline does); returns its length, or -1 at the end or on an error.
long long read_whole_line(char** line, size_t* capacity, FILE* f);
