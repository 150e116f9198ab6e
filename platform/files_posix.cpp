#define _FILE_OFFSET_BITS 64  // files beyond 2 GB in the 32-bit build too
#include "platform/files.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

int open_read_only(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

void close_file(int fd) { close(fd); }

bool file_status(int fd, int64_t* size, bool* regular) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *size = (int64_t)st.st_size;
    *regular = S_ISREG(st.st_mode);
    return true;
}

int64_t read_file_at(int fd, void* buf, size_t len, int64_t offset) {
    for (;;) {
        ssize_t n = pread(fd, buf, len, (off_t)offset);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

FILE* create_temp_beside(const char* final_name, std::string* temp) {
    *temp = std::string(final_name) + ".XXXXXX";
    int fd = mkstemp(&(*temp)[0]);
    if (fd < 0) return nullptr;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        close(fd);
        unlink(temp->c_str());
    }
    return f;
}

bool commit_temp(FILE* f, const std::string& temp, const char* final_name) {
    bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), final_name) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

bool same_file(const char* name, FILE* f) {
    struct stat a, b;
    return stat(name, &a) == 0 && fstat(fileno(f), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

long long read_whole_line(char** line, size_t* capacity, FILE* f) { return getline(line, capacity, f); }
