// Reading and writing table files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace egbb {

// Builds "<dir>/<name><suffix>" into out (capacity cap); false if it does not fit.
bool table_path(char* out, size_t cap, const char* dir, int table);

// What tells one file from another: device, inode, size and change time.
struct FileId {
    uint64_t dev, ino, size;
    int64_t mtime_sec, mtime_nsec;
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime_sec == o.mtime_sec &&
               mtime_nsec == o.mtime_nsec;
    }
};
bool file_id(const char* file, FileId& id);

// Checksum of a table's body. Each 8-byte word goes through a step that is
// one-to-one in the running value and in the word, so any change of a
// single word, and so of a single byte, changes the result.
uint64_t body_checksum(const uint8_t* data, size_t len);

// Why a file is not a usable table, or null when it is.
enum class FileFault {
    NONE, MISSING, UNREADABLE, NOT_A_TABLE, OLD_VERSION, OTHER_ENDING, TRUNCATED, TOO_LONG, CHECKSUM, NO_MEMORY
};
const char* fault_text(FileFault f);

// Checks the header and the size of a table file, without reading the body.
FileFault check_table_header(const char* file, int table);

// Reads a table file whole into memory of its own (malloc) after checking
// its header, size and checksum; returns the body (both sides to move), or
// null and the fault. What it returns never changes, whatever becomes of
// the file afterwards.
uint8_t* read_table(const char* file, int table, FileFault& fault);

// Writes data (both sides to move) to file through a temporary name, so that
// an interrupted run leaves no partial file behind.
bool write_table(const char* file, int table, const uint8_t* data, uint32_t max_plies);

// Cores this process may run on (its CPU affinity), at least 1.
int usable_cores();

}  // namespace egbb
