#include "platform/files.h"
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>

namespace {
HANDLE handle_of(int fd) { return (HANDLE)_get_osfhandle(fd); }

// Volume and file index tell one file from another, as device and inode do.
bool file_identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info);
}
}  // namespace

int open_read_only(const char* path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

void close_file(int fd) { _close(fd); }

bool file_status(int fd, int64_t* size, bool* regular) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return false;
    *size = (int64_t)st.st_size;
    *regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}

// A read at an offset of its own, as pread: the file position of the
// descriptor is not used, so threads may read one file side by side.
int64_t read_file_at(int fd, void* buf, size_t len, int64_t offset) {
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at;
    memset(&at, 0, sizeof(at));
    at.Offset = (DWORD)(uint64_t)offset;
    at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
    DWORD want = len > 0x40000000 ? 0x40000000 : (DWORD)len, got = 0;
    if (ReadFile(h, buf, want, &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

FILE* create_temp_beside(const char* final_name, std::string* temp) {
    *temp = std::string(final_name) + ".XXXXXX";
    // Binary, and readable and writable by its owner, as any new file.
    int fd = mkstemp(&(*temp)[0]);
    if (fd < 0) return nullptr;
    FILE* f = _fdopen(fd, "w+b");
    if (!f) {
        _close(fd);
        remove(temp->c_str());
    }
    return f;
}

bool commit_temp(FILE* f, const std::string& temp, const char* final_name) {
    bool ok = fflush(f) == 0 && !ferror(f) && _commit(_fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    // rename() of the C library refuses to replace a file that exists.
    if (ok) ok = MoveFileExA(temp.c_str(), final_name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) remove(temp.c_str());
    return ok;
}

bool same_file(const char* name, FILE* f) {
    HANDLE other = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = file_identity(other, &a) && file_identity(handle_of(_fileno(f)), &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

long long read_whole_line(char** line, size_t* capacity, FILE* f) {
    size_t len = 0;
    int c;
    while ((c = getc(f)) != EOF) {
        if (*capacity - len < 2) {
            size_t grown = *capacity < 128 ? 128 : *capacity * 2;
            char* more = (char*)realloc(*line, grown);
            if (!more) return -1;
            *line = more;
            *capacity = grown;
        }
        (*line)[len++] = (char)c;
        if (c == '\n') break;
    }
    if (len == 0) return -1;
    (*line)[len] = 0;
    return (long long)len;
}
