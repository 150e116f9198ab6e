// The check of the bitbase library's file before the dynamic loader opens
// it, on the real built libraries and on damaged copies of them.
#include <gtest/gtest.h>
#include <elf.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "eval/library_file.h"

namespace {
const std::string library64 = std::string(EGBB_BUILD_DIR) + "/endprobe64.so";
const std::string library32 = std::string(EGBB_BUILD_DIR) + "/endprobe.so";

std::vector<char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Copy {
    std::string path;
    explicit Copy(const std::vector<char>& bytes, size_t keep) {
        char tmpl[] = "/tmp/library_file_XXXXXX";
        int fd = mkstemp(tmpl);
        path = tmpl;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), keep), ssize_t(keep));
            close(fd);
        }
    }
    ~Copy() { std::remove(path.c_str()); }
};

// The verdict on bytes, and the reason given ("" when accepted).
std::string verdict(const std::vector<char>& bytes, bool want_64bit, size_t keep) {
    Copy c(bytes, keep);
    char why[128] = "";
    return check_shared_library(c.path.c_str(), want_64bit, why, sizeof(why)) ? "" : why;
}
std::string verdict(const std::vector<char>& bytes, bool want_64bit) {
    return verdict(bytes, want_64bit, bytes.size());
}

template <class T>
T field_at(const std::vector<char>& b, size_t at) {
    T v;
    memcpy(&v, b.data() + at, sizeof(v));
    return v;
}
template <class T>
void set_field(std::vector<char>& b, size_t at, T v) {
    memcpy(b.data() + at, &v, sizeof(v));
}

// Offset of the first PT_LOAD entry of a 64-bit file's program header table.
size_t first_load_entry(const std::vector<char>& b) {
    const Elf64_Ehdr h = field_at<Elf64_Ehdr>(b, 0);
    for (size_t i = 0; i < h.e_phnum; i++) {
        size_t at = h.e_phoff + i * sizeof(Elf64_Phdr);
        if (field_at<Elf64_Phdr>(b, at).p_type == PT_LOAD) return at;
    }
    return 0;
}
}  // namespace

TEST(LibraryFile, RealLibrariesPassForTheirOwnClassOnly) {
    const std::vector<char> lib = read_file(library64);
    ASSERT_GT(lib.size(), sizeof(Elf64_Ehdr)) << library64;
    EXPECT_EQ(verdict(lib, true), "");
    EXPECT_EQ(verdict(lib, false), "a 64-bit library for a 32-bit engine");
    if (EGBB_HAVE_32) {
        const std::vector<char> lib32 = read_file(library32);
        ASSERT_GT(lib32.size(), sizeof(Elf32_Ehdr)) << library32;
        EXPECT_EQ(verdict(lib32, false), "");
        EXPECT_EQ(verdict(lib32, true), "a 32-bit library for a 64-bit engine");
    }
    char why[128] = "";
    EXPECT_FALSE(check_shared_library("/nonexistent/endprobe64.so", true, why, sizeof(why)));
    EXPECT_STREQ(why, "No such file or directory");
}

TEST(LibraryFile, CutCopiesAreTruncated) {
    const std::vector<char> lib = read_file(library64);
    ASSERT_GT(lib.size(), 4096u);
    std::vector<size_t> cuts = {0, 1, 3, 4, 15, 16, 63, 64, lib.size() - 1};
    for (size_t keep = 5; keep < lib.size(); keep += 61) cuts.push_back(keep);
    for (size_t keep : cuts) EXPECT_EQ(verdict(lib, true, keep), "truncated") << "kept " << keep << " bytes";
}

TEST(LibraryFile, GarbledHeadersAreNamed) {
    const std::vector<char> lib = read_file(library64);
    ASSERT_GT(lib.size(), sizeof(Elf64_Ehdr));
    const size_t load = first_load_entry(lib);
    ASSERT_NE(load, 0u);
    const uint64_t huge = uint64_t(1) << 40;
    const struct {
        const char* what;
        size_t at;
        int width;  // bytes of the field
        uint64_t value;
        const char* why;
    } cases[] = {
        {"magic", 1, 1, 'X', "not an ELF file"},
        {"class", EI_CLASS, 1, ELFCLASSNONE, "unknown ELF class"},
        {"byte order", EI_DATA, 1, ELFDATA2MSB, "not little-endian"},
        {"type", offsetof(Elf64_Ehdr, e_type), 2, ET_EXEC, "not a shared library"},
        {"machine", offsetof(Elf64_Ehdr, e_machine), 2, EM_AARCH64, "built for another processor"},
        {"program header table offset", offsetof(Elf64_Ehdr, e_phoff), 8, huge, "truncated"},
        {"program header count", offsetof(Elf64_Ehdr, e_phnum), 2, 0xfff0, "truncated"},
        {"section header table offset", offsetof(Elf64_Ehdr, e_shoff), 8, huge, "truncated"},
        {"section header count", offsetof(Elf64_Ehdr, e_shnum), 2, 0xff00, "truncated"},
        {"loadable segment's size", load + offsetof(Elf64_Phdr, p_filesz), 8, huge, "truncated"},
        {"loadable segment's offset", load + offsetof(Elf64_Phdr, p_offset), 8, lib.size(), "truncated"},
        {"program header entry size", offsetof(Elf64_Ehdr, e_phentsize), 2, 40, "damaged program header table"},
    };
    for (const auto& c : cases) {
        std::vector<char> bad = lib;
        if (c.width == 1) bad[c.at] = char(c.value);
        else if (c.width == 2) set_field<uint16_t>(bad, c.at, uint16_t(c.value));
        else set_field<uint64_t>(bad, c.at, c.value);
        EXPECT_EQ(verdict(bad, true), c.why) << c.what;
    }
    std::vector<char> text(4096, 'x');
    EXPECT_EQ(verdict(text, true), "not an ELF file");
}
