#include "io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core.hpp"

namespace egbb {

bool table_path(char* out, size_t cap, const char* dir, int table) {
    if (!dir) dir = "";
    size_t len = std::strlen(dir);
    const char* sep = len == 0 ? "./" : (dir[len - 1] == '/' ? "" : "/");
    int n = std::snprintf(out, cap, "%s%s%s%s", dir, sep, core.tables[table].name, FILE_SUFFIX);
    return n > 0 && size_t(n) < cap;
}

bool file_id(const char* file, FileId& id) {
    struct stat st;
    if (stat(file, &st) != 0) return false;
    id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                int64_t(st.st_mtim.tv_nsec)};
    return true;
}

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
    fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileFault::MISSING : FileFault::UNREADABLE;
    const uint64_t want = sizeof(FileHeader) + 2 * uint64_t(t.size);
    struct stat st;
    FileFault f = FileFault::NONE;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) f = FileFault::UNREADABLE;
    else if (uint64_t(st.st_size) < sizeof h || pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h))
        f = FileFault::TRUNCATED;
    else if (std::memcmp(h.magic, FILE_MAGIC, 7) != 0) f = FileFault::NOT_A_TABLE;
    else if (h.magic[7] != FILE_MAGIC[7]) f = FileFault::OLD_VERSION;
    else if (std::strncmp(h.name, t.name, sizeof h.name) != 0 || h.size != t.size) f = FileFault::OTHER_ENDING;
    else if (uint64_t(st.st_size) < want) f = FileFault::TRUNCATED;
    else if (uint64_t(st.st_size) > want) f = FileFault::TOO_LONG;
    if (f != FileFault::NONE) {
        close(fd);
        fd = -1;
    }
    return f;
}

}  // namespace

FileFault check_table_header(const char* file, int table) {
    int fd;
    FileHeader h;
    FileFault f = open_checked(file, table, fd, h);
    if (fd >= 0) close(fd);
    return f;
}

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
            ssize_t n = pread(fd, data + got, len - got, off_t(sizeof h + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < len) fault = FileFault::TRUNCATED;
        else if (body_checksum(data, len) != (uint64_t(h.checksum[1]) << 32 | h.checksum[0]))
            fault = FileFault::CHECKSUM;
    }
    close(fd);
    if (fault == FileFault::NONE) return data;
    std::free(data);
    return nullptr;
}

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
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp, file) == 0;
    if (!ok) std::remove(tmp);
    return ok;
}

int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

}  // namespace egbb
