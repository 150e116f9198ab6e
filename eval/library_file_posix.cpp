// Checks of an ELF shared library file against its own headers.
#include "eval/library_file.h"
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// count entries of entry_size bytes from offset lie within a file of size bytes.
bool within(uint64_t offset, uint64_t count, uint64_t entry_size, uint64_t size) {
    // Must come first, since size - offset would wrap otherwise. Dividing instead of multiplying
    // keeps a huge count from overflowing: size 1000, offset 900 and 64-byte entries leave room
    // for 100 / 64 = 1.
    if (offset > size) return false;
    return entry_size == 0 || count <= (size - offset) / entry_size;
}

// A short read counts as failure; a zero-length read succeeds, which check_file relies on for an
// empty file.
bool read_at(int fd, void* out, size_t len, uint64_t offset) {
    return pread(fd, out, len, off_t(offset)) == ssize_t(len);
}

// The header tables, the segments and the sections of one ELF class.
template <class Ehdr, class Phdr, class Shdr>
const char* check_layout(int fd, uint64_t size, int machine) {
    // The header is read straight into the struct, so check_file must have matched class and byte
    // order before choosing this instantiation.
    Ehdr h;
    if (size < sizeof(h) || !read_at(fd, &h, sizeof(h), 0)) return "truncated";
    if (h.e_type != ET_DYN) return "not a shared library";
    if (h.e_machine != machine) return "built for another processor";
    if (h.e_version != EV_CURRENT || h.e_ehsize != sizeof(Ehdr)) return "damaged ELF header";
    uint64_t sections = h.e_shnum, segments = h.e_phnum;
    // A library may have no section table at all; offset zero skips these checks and the section
    // loop below.
    if (h.e_shoff) {
        if (h.e_shentsize != sizeof(Shdr)) return "damaged section header table";
        // more than 0xff00 sections or 0xffff segments: the counts stand in section 0
        if (sections == 0 || segments == PN_XNUM) {
            // Section 0 needs its own range check, because the table's length is not known until
            // it has been read.
            Shdr first;
            if (!within(h.e_shoff, 1, sizeof(Shdr), size) || !read_at(fd, &first, sizeof(first), h.e_shoff))
                return "truncated";
            if (sections == 0) sections = first.sh_size;
            if (segments == PN_XNUM) segments = first.sh_info;
        }
        if (!within(h.e_shoff, sections, sizeof(Shdr), size)) return "truncated";
    }
    if (segments == 0 || h.e_phentsize != sizeof(Phdr)) return "damaged program header table";
    if (!within(h.e_phoff, segments, sizeof(Phdr), size)) return "truncated";
    bool loadable = false;
    for (uint64_t i = 0; i < segments; i++) {
        Phdr p;
        if (!read_at(fd, &p, sizeof(p), h.e_phoff + i * sizeof(Phdr))) return "truncated";
        if (p.p_type != PT_LOAD) continue;
        loadable = true;
        // Only the bytes stored in the file count; the size in memory may be larger, the rest
        // being zero-filled.
        if (!within(p.p_offset, p.p_filesz, 1, size)) return "truncated";
    }
    if (!loadable) return "no loadable segment";
    // The offset is tested again because a header can give a section count without a table.
    for (uint64_t i = 0; i < sections && h.e_shoff; i++) {
        Shdr s;
        if (!read_at(fd, &s, sizeof(s), h.e_shoff + i * sizeof(Shdr))) return "truncated";
        // SHT_NOBITS sections such as .bss take no room in the file, so their size may exceed it.
        if (s.sh_type != SHT_NOBITS && !within(s.sh_offset, s.sh_size, 1, size)) return "truncated";
    }
    return nullptr;
}

const char* check_file(int fd, bool want_64bit) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    const uint64_t size = uint64_t(st.st_size);
    unsigned char ident[EI_NIDENT];
    // A two-byte file holding the start of the magic passes the comparison and is then called
    // truncated; any other start is not ELF.
    const size_t have = size < EI_NIDENT ? size_t(size) : EI_NIDENT;
    if (!read_at(fd, ident, have, 0)) return "cannot be read";
    if (memcmp(ident, ELFMAG, have < SELFMAG ? have : SELFMAG) != 0) return "not an ELF file";
    if (have < EI_NIDENT) return "truncated";
    // Reached with a known class only when it is the opposite of the wanted one, so each message
    // fits its case.
    if (ident[EI_CLASS] != (want_64bit ? ELFCLASS64 : ELFCLASS32)) {
        if (ident[EI_CLASS] == ELFCLASS64) return "a 64-bit library for a 32-bit engine";
        if (ident[EI_CLASS] == ELFCLASS32) return "a 32-bit library for a 64-bit engine";
        return "unknown ELF class";
    }
    if (ident[EI_DATA] != ELFDATA2LSB) return "not little-endian";
    return want_64bit ? check_layout<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(fd, size, EM_X86_64)
                      : check_layout<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(fd, size, EM_386);
}

}  // namespace

bool check_shared_library(const char* path, bool want_64bit, char* why, size_t why_size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    // strerror is called before anything else can change errno. Texts from check_file are
    // literals, so they outlive the close.
    const char* fault = fd < 0 ? strerror(errno) : check_file(fd, want_64bit);
    if (fd >= 0) close(fd);
    if (fault && why && why_size) snprintf(why, why_size, "%s", fault);
    return fault == nullptr;
}
