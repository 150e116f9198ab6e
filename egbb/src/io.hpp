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

// Maps a table file read-only after checking its header and size; returns the
// position bytes (both sides to move) or null when the file is absent or bad.
const uint8_t* map_table(const char* file, int table);

// Writes data (both sides to move) to file through a temporary name, so that
// an interrupted run leaves no partial file behind.
bool write_table(const char* file, int table, const uint8_t* data, uint32_t max_plies);

// Cores this process may run on (its CPU affinity), at least 1.
int usable_cores();

}  // namespace egbb
