// Checks of a Windows DLL (PE/COFF) file against its own headers. Plain
// reading of bytes, so it is built on every system and tested anywhere.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include "eval/library_file.h"
#include "platform/files.h"

namespace {
// Opens the file, takes its size once, then walks the headers in file order, each step using
// offsets and counts read by the one before. Every read and range is tested against that size, so
// a damaged field ends in a refusal instead of a read past the end. The helpers return a fixed
// reason text, or nullptr when all is well, and the first reason found is the one reported.
// Offsets are held in 64 bits so that sums of 32-bit header fields cannot wrap.
const uint16_t MACHINE_I386 = 0x014c, MACHINE_AMD64 = 0x8664;
const uint16_t FILE_EXECUTABLE_IMAGE = 0x0002, FILE_DLL = 0x2000;
const uint16_t MAGIC_PE32 = 0x010b, MAGIC_PE32_PLUS = 0x020b;
const uint64_t DOS_HEADER_BYTES = 64, COFF_HEADER_BYTES = 20, SECTION_BYTES = 40, SYMBOL_BYTES = 18;
// The optional header up to its count of data directories, in each format.
const uint64_t OPTIONAL_MINIMUM_PE32 = 96, OPTIONAL_MINIMUM_PE32_PLUS = 112;

struct Image {
    int fd;
    uint64_t size;

    // Subtracting from size after testing at avoids an overflowing at + len: with size 100, at 98
    // and len 4, 4 > 2 fails.
    bool read(uint64_t at, void* out, size_t len) const {
        if (at > size || len > size - at) return false;
        size_t got = 0;
        while (got < len) {
            int64_t n = read_file_at(fd, (char*)out + got, len - got, (int64_t)(at + got));
            // The loop gathers short reads; zero or less means an error or an early end, and must
            // stop it or it would spin.
            if (n <= 0) return false;
            got += (size_t)n;
        }
        return true;
    }
    // Assembled byte by byte, low byte first, so the host's byte order does not matter: 0x64, 0x86
    // gives 0x8664.
    bool u16(uint64_t at, uint16_t* v) const {
        unsigned char b[2];
        if (!read(at, b, 2)) return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool u32(uint64_t at, uint32_t* v) const {
        unsigned char b[4];
        if (!read(at, b, 4)) return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    // Tests a range without reading it; an empty range exactly at the end of the file passes.
    bool within(uint64_t at, uint64_t len) const { return at <= size && len <= size - at; }
};

const char* check_machine(uint16_t machine, bool want_64bit) {
    if (machine == (want_64bit ? MACHINE_AMD64 : MACHINE_I386)) return nullptr;
    if (machine == MACHINE_AMD64) return "a 64-bit library for a 32-bit engine";
    if (machine == MACHINE_I386) return "a 32-bit library for a 64-bit engine";
    return "built for another processor";
}

// The DOS stub's pointer, the COFF header, the optional header, the section
// table and every section's data, and the symbol table where there is one.
const char* check_image(const Image& img, bool want_64bit) {
    unsigned char mz[2];
    // A file shorter than the signature is compared over the bytes it has, so an empty file or a
    // lone "M" is reported as truncated below, not as a foreign format.
    const size_t have = img.size < 2 ? size_t(img.size) : 2;
    if (have && !img.read(0, mz, have)) return "cannot be read";
    if (memcmp(mz, "MZ", have) != 0) return "not a PE file";
    uint32_t pe = 0;
    // The pointer fills bytes 60 to 63, the last four of the DOS header.
    if (img.size < DOS_HEADER_BYTES || !img.u32(0x3c, &pe)) return "truncated";
    unsigned char signature[4];
    if (!img.read(pe, signature, 4)) return "truncated";
    if (memcmp(signature, "PE\0\0", 4) != 0) return "not a PE file";
    const uint64_t coff = uint64_t(pe) + 4;
    uint16_t machine, sections, optional_bytes, characteristics;
    uint32_t symbols_at, symbols;
    if (!img.u16(coff, &machine) || !img.u16(coff + 2, &sections) || !img.u32(coff + 8, &symbols_at) ||
        !img.u32(coff + 12, &symbols) || !img.u16(coff + 16, &optional_bytes) ||
        !img.u16(coff + 18, &characteristics))
        return "truncated";
    if (const char* fault = check_machine(machine, want_64bit)) return fault;
    if (!(characteristics & FILE_DLL)) return "not a shared library";
    if (!(characteristics & FILE_EXECUTABLE_IMAGE)) return "not a loadable image";
    const uint64_t optional = coff + COFF_HEADER_BYTES;
    // The declared length is what places the section table, so it must fit before anything relies
    // on it.
    if (!img.within(optional, optional_bytes)) return "truncated";
    uint16_t magic;
    if (optional_bytes < 2 || !img.u16(optional, &magic)) return "damaged optional header";
    // The minimum also guarantees that the field read at offset 60 lies inside the optional header
    // in both formats.
    if (magic != (want_64bit ? MAGIC_PE32_PLUS : MAGIC_PE32) ||
        optional_bytes < (want_64bit ? OPTIONAL_MINIMUM_PE32_PLUS : OPTIONAL_MINIMUM_PE32))
        return "damaged optional header";
    uint32_t header_bytes;
    if (!img.u32(optional + 60, &header_bytes)) return "truncated";
    if (!img.within(0, header_bytes)) return "truncated";
    if (sections == 0) return "no sections";
    // With the signature at 128, the COFF header is at 132, the optional header at 152, and 240
    // optional bytes put the table at 392.
    const uint64_t table = optional + optional_bytes;
    if (!img.within(table, uint64_t(sections) * SECTION_BYTES)) return "truncated";
    for (uint64_t i = 0; i < sections; i++) {
        uint32_t raw_bytes, raw_at;
        if (!img.u32(table + i * SECTION_BYTES + 16, &raw_bytes) || !img.u32(table + i * SECTION_BYTES + 20, &raw_at))
            return "truncated";
        // A section without file data, such as zero-filled memory, may carry any offset, so its
        // offset is ignored.
        if (raw_bytes && !img.within(raw_at, raw_bytes)) return "truncated";
    }
    if (symbols_at) {
        // The string table follows the last symbol directly and starts with its own length: 10
        // symbols at 1000 put it at 1180.
        const uint64_t strings = uint64_t(symbols_at) + uint64_t(symbols) * SYMBOL_BYTES;
        uint32_t string_bytes;
        if (!img.within(symbols_at, uint64_t(symbols) * SYMBOL_BYTES) || !img.u32(strings, &string_bytes) ||
            !img.within(strings, string_bytes))
            return "truncated";
    }
    return nullptr;
}
}  // namespace

bool check_dll_file(const char* path, bool want_64bit, char* why, size_t why_size) {
    const char* fault = nullptr;
    int fd = open_read_only(path);
    if (fd < 0) {
        fault = strerror(errno);
    } else {
        int64_t size = 0;
        bool regular = false;
        if (!file_status(fd, &size, &regular) || !regular) fault = "not a regular file";
        else fault = check_image(Image{fd, uint64_t(size)}, want_64bit);
        close_file(fd);
    }
    // The caller's buffer is written only on failure, cut to its size; why may be null if only the
    // verdict matters.
    if (fault && why && why_size) snprintf(why, why_size, "%s", fault);
    return fault == nullptr;
}

#ifdef _WIN32
bool check_shared_library(const char* path, bool want_64bit, char* why, size_t why_size) {
    return check_dll_file(path, want_64bit, why, why_size);
}
#endif
