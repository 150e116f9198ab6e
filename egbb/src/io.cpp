#include "io.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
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

const uint8_t* map_table(const char* file, int table) {
    const TableInfo& t = core.tables[table];
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const size_t len = sizeof(FileHeader) + 2 * size_t(t.size);
    struct stat st;
    FileHeader h;
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == len &&
        pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h) &&
        std::memcmp(h.magic, FILE_MAGIC, sizeof h.magic) == 0 &&
        std::strncmp(h.name, t.name, sizeof h.name) == 0 && h.size == t.size)
        p = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    return static_cast<const uint8_t*>(p) + sizeof(FileHeader);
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
