// The calls on table files that POSIX and Windows spell differently.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <thread>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace egbb::os {

#ifdef _WIN32

inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// Binary: a text-mode read would turn the tables' bytes into line ends.
inline int open_read(const char* file) { return _open(file, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
inline void close_fd(int fd) { _close(fd); }

// As pread: the offset is the call's own, so threads may share a descriptor.
inline int64_t read_at(int fd, void* buf, size_t len, uint64_t offset) {
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED at;
    std::memset(&at, 0, sizeof at);
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (ReadFile(h, buf, len > 0x40000000 ? 0x40000000 : DWORD(len), &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Size and kind of an open file.
inline bool regular_size(int fd, uint64_t& size) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = uint64_t(st.st_size);
    return true;
}

// Volume and file index stand for device and inode; the time of the last
// write counts in 100 ns steps.
inline bool file_stamp(const char* file, uint64_t& dev, uint64_t& ino, uint64_t& size, int64_t& sec,
                       int64_t& nsec) {
    HANDLE h = CreateFileA(file, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    dev = info.dwVolumeSerialNumber;
    ino = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    const uint64_t t = uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
    sec = int64_t(t / 10000000);
    nsec = int64_t(t % 10000000 * 100);
    return true;
}

// rename() of the C library refuses to replace a file.
inline bool replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

inline int usable_cores() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        unsigned n = std::thread::hardware_concurrency();
        return n > 0 ? int(n) : 1;
    }
    int n = 0;
    for (; process; process &= process - 1) n++;
    return n;
}

#else

inline bool is_separator(char c) { return c == '/'; }

inline int open_read(const char* file) { return open(file, O_RDONLY | O_CLOEXEC); }
inline void close_fd(int fd) { close(fd); }

inline int64_t read_at(int fd, void* buf, size_t len, uint64_t offset) {
    for (;;) {
        ssize_t n = pread(fd, buf, len, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

inline bool regular_size(int fd, uint64_t& size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = uint64_t(st.st_size);
    return true;
}

inline bool file_stamp(const char* file, uint64_t& dev, uint64_t& ino, uint64_t& size, int64_t& sec,
                       int64_t& nsec) {
    struct stat st;
    if (stat(file, &st) != 0) return false;
    dev = uint64_t(st.st_dev);
    ino = uint64_t(st.st_ino);
    size = uint64_t(st.st_size);
    sec = int64_t(st.st_mtim.tv_sec);
    nsec = int64_t(st.st_mtim.tv_nsec);
    return true;
}

inline bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

// The cores of this process's CPU affinity.
inline int usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

#endif

}  // namespace egbb::os
