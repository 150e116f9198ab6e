/*
 * Reads and writes table files made of a fixed header followed by a body of two bytes per unit of
 * the table's size. Both the header check and the full read go through open_checked, which settles
 * the cheap questions of existence, length, magic and ending before any body byte is read. The
 * checksum links the two directions: write_table stores it in the header as two 32-bit halves, and
 * read_table recomputes it over the body before handing the data out. The entry in core.tables
 * gives the expected name and size, so a table index must be valid before any call here.
 */
#include "io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.hpp"
#include "os.hpp"

namespace egbb {

// A null or empty dir means the current directory, and a separator is added only when dir does not
// already end in one.
bool table_path(char* out, size_t cap, const char* dir, int table) {
    if (!dir) dir = "";
    size_t len = std::strlen(dir);
    const char* sep = len == 0 ? "./" : (os::is_separator(dir[len - 1]) ? "" : "/");
    int n = std::snprintf(out, cap, "%s%s%s%s", dir, sep, core.tables[table].name, FILE_SUFFIX);
    // snprintf returns the length it wanted, so a result equal to cap already means the last
    // character was lost to the terminator.
    return n > 0 && size_t(n) < cap;
}

bool file_id(const char* file, FileId& id) {
    return os::file_stamp(file, id.dev, id.ino, id.size, id.mtime_sec, id.mtime_nsec);
}

// Each step multiplies and rotates the running state, so the order of the words counts as well as
// their values. The length seeds the state, which keeps a short tail distinct from the same bytes
// followed by real zeros.
uint64_t body_checksum(const uint8_t* data, size_t len) {
    const uint64_t k1 = 0x9e3779b97f4a7c15ull, k2 = 0xc2b2ae3d27d4eb4full;
    auto step = [&](uint64_t h, uint64_t w) {
        h ^= w * k1;
        return (h << 31 | h >> 33) * k2;
    };
    uint64_t h = step(0x27d4eb2f165667c5ull, uint64_t(len));
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = step(h, w);
    }
    // The last 1 to 7 bytes are padded with zeros to a full word: 13 bytes give one whole word,
    // then 5 bytes and 3 zeros.
    if (i < len) {
        uint64_t w = 0;
        std::memcpy(&w, data + i, len - i);
        h = step(h, w);
    }
    return h ^ h >> 29;
}

const char* fault_text(FileFault f) {
    switch (f) {
    case FileFault::NONE: return "good";
    case FileFault::MISSING: return "missing";
    case FileFault::UNREADABLE: return "cannot be read";
    case FileFault::NOT_A_TABLE: return "not a table file";
    case FileFault::OLD_VERSION: return "another file version";
    case FileFault::OTHER_ENDING: return "header of another ending";
    case FileFault::TRUNCATED: return "truncated";
    case FileFault::TOO_LONG: return "longer than its table";
    case FileFault::CHECKSUM: return "checksum mismatch, the file is damaged";
    case FileFault::NO_MEMORY: return "no memory to read it into";
    }
    return "?";
}

namespace {

// Opens a table file and checks its header and size; fd is open only when
// the result is NONE.
FileFault open_checked(const char* file, int table, int& fd, FileHeader& h) {
    const TableInfo& t = core.tables[table];
    fd = os::open_read(file);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileFault::MISSING : FileFault::UNREADABLE;
    const uint64_t want = sizeof(FileHeader) + 2 * uint64_t(t.size);
    uint64_t size = 0;
    FileFault f = FileFault::NONE;
    // The order matters: h is filled by the second test, and the later ones read it. Seven magic
    // bytes identify the format and the eighth its version, so they are compared separately.
    if (!os::regular_size(fd, size)) f = FileFault::UNREADABLE;
    else if (size < sizeof h || os::read_at(fd, &h, sizeof h, 0) != int64_t(sizeof h))
        f = FileFault::TRUNCATED;
    else if (std::memcmp(h.magic, FILE_MAGIC, 7) != 0) f = FileFault::NOT_A_TABLE;
    else if (h.magic[7] != FILE_MAGIC[7]) f = FileFault::OLD_VERSION;
    else if (std::strncmp(h.name, t.name, sizeof h.name) != 0 || h.size != t.size) f = FileFault::OTHER_ENDING;
    else if (size < want) f = FileFault::TRUNCATED;
    else if (size > want) f = FileFault::TOO_LONG;
    if (f != FileFault::NONE) {
        os::close_fd(fd);
        fd = -1;
    }
    return f;
}

}  // namespace

FileFault check_table_header(const char* file, int table) {
    int fd;
    FileHeader h;
    FileFault f = open_checked(file, table, fd, h);
    if (fd >= 0) os::close_fd(fd);
    return f;
}

// On success the caller owns the buffer, which comes from malloc; on a fault the result is null
// and nothing stays allocated or open.
uint8_t* read_table(const char* file, int table, FileFault& fault) {
    int fd;
    FileHeader h;
    fault = open_checked(file, table, fd, h);
    if (fault != FileFault::NONE) return nullptr;
    const size_t len = 2 * size_t(core.tables[table].size);
    uint8_t* data = static_cast<uint8_t*>(std::malloc(len));
    size_t got = 0;
    if (!data) {
        fault = FileFault::NO_MEMORY;
    } else {
        // a file cut short since the size check just reads short
        while (got < len) {
            // One read may return less than asked, so the loop resumes at the header size plus
            // what has arrived.
            int64_t n = os::read_at(fd, data + got, len - got, sizeof h + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < len) fault = FileFault::TRUNCATED;
        else if (body_checksum(data, len) != (uint64_t(h.checksum[1]) << 32 | h.checksum[0]))
            fault = FileFault::CHECKSUM;
    }
    os::close_fd(fd);
    if (fault == FileFault::NONE) return data;
    std::free(data);
    return nullptr;
}

// The data goes to a temporary file beside the target, which replaces it only once complete, so a
// failed write leaves an existing table as it was.
bool write_table(const char* file, int table, const uint8_t* data, uint32_t max_plies) {
    const TableInfo& t = core.tables[table];
    char tmp[4200];
    int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", file);
    if (n <= 0 || size_t(n) >= sizeof tmp) return false;
    FileHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, FILE_MAGIC, sizeof h.magic);
    std::memcpy(h.name, t.name, sizeof h.name);
    h.size = t.size;
    h.max_plies = max_plies;
    const uint64_t sum = body_checksum(data, 2 * size_t(t.size));
    h.checksum[0] = uint32_t(sum);
    h.checksum[1] = uint32_t(sum >> 32);
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1 &&
              std::fwrite(data, 1, 2 * size_t(t.size), f) == 2 * size_t(t.size);
    // fclose flushes the last buffered bytes and can fail doing so. It stands before ok in the
    // expression so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = os::replace_file(tmp, file);
    if (!ok) std::remove(tmp);
    return ok;
}

int usable_cores() { return os::usable_cores(); }

}  // namespace egbb
