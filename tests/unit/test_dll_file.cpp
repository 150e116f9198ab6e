// The check of a Windows DLL file (PE/COFF) that the Windows build makes
// before it loads the bitbase library, on images laid out here, whole and
// damaged. The Windows build's own tests check the real endprobe64.dll
// under Wine.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "eval/library_file.h"
#include "tests/unit/temp_files.h"

namespace {
const size_t PE_AT = 0x80, COFF = PE_AT + 4, OPTIONAL = COFF + 20;
const uint16_t AMD64 = 0x8664, I386 = 0x014c;

template <class T>
void put(std::vector<char>& b, size_t at, T v) {
    for (size_t i = 0; i < sizeof(T); i++) b[at + i] = char(uint64_t(v) >> (8 * i));
}

size_t optional_bytes(bool pe32_plus) { return pe32_plus ? 240 : 224; }
size_t section_table(bool pe32_plus) { return OPTIONAL + optional_bytes(pe32_plus); }

// A DLL of two sections (headers, then .text and .data of 512 bytes each),
// laid out as a linker lays it out.
std::vector<char> dll_image(bool pe32_plus, uint16_t machine) {
    std::vector<char> b(0x800, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put<uint32_t>(b, 0x3c, PE_AT);
    memcpy(&b[PE_AT], "PE\0\0", 4);
    put<uint16_t>(b, COFF, machine);
    put<uint16_t>(b, COFF + 2, 2);
    put<uint16_t>(b, COFF + 16, uint16_t(optional_bytes(pe32_plus)));
    put<uint16_t>(b, COFF + 18, 0x2022);  // a DLL, an executable image, large addresses
    put<uint16_t>(b, OPTIONAL, pe32_plus ? 0x20b : 0x10b);
    put<uint32_t>(b, OPTIONAL + 60, 0x400);  // size of the headers
    const char* names[2] = {".text", ".data"};
    for (size_t i = 0; i < 2; i++) {
        const size_t s = section_table(pe32_plus) + 40 * i;
        memcpy(&b[s], names[i], strlen(names[i]));
        put<uint32_t>(b, s + 16, 0x200);
        put<uint32_t>(b, s + 20, uint32_t(0x400 + 0x200 * i));
    }
    return b;
}

std::string verdict(const std::vector<char>& bytes, bool want_64bit, size_t keep) {
    const std::string path = temp_path("library.dll");
    write_file(path, std::string(bytes.data(), keep));
    char why[128] = "";
    return check_dll_file(path.c_str(), want_64bit, why, sizeof(why)) ? "" : why;
}
std::string verdict(const std::vector<char>& bytes, bool want_64bit) {
    return verdict(bytes, want_64bit, bytes.size());
}
}  // namespace

TEST(DllFile, ImagesPassForTheirOwnWidthOnly) {
    EXPECT_EQ(verdict(dll_image(true, AMD64), true), "");
    EXPECT_EQ(verdict(dll_image(false, I386), false), "");
    EXPECT_EQ(verdict(dll_image(true, AMD64), false), "a 64-bit library for a 32-bit engine");
    EXPECT_EQ(verdict(dll_image(false, I386), true), "a 32-bit library for a 64-bit engine");
}

TEST(DllFile, EveryCutCopyIsTruncated) {
    for (bool pe32_plus : {true, false}) {
        const std::vector<char> b = dll_image(pe32_plus, pe32_plus ? AMD64 : I386);
        for (size_t keep = 0; keep < b.size(); keep += keep < 0x100 ? 1 : 0x3f)
            EXPECT_EQ(verdict(b, pe32_plus, keep), "truncated") << "kept " << keep << " bytes";
        EXPECT_EQ(verdict(b, pe32_plus, b.size() - 1), "truncated");
    }
}

TEST(DllFile, GarbledHeadersAreNamed) {
    const size_t table = section_table(true);
    const struct {
        const char* what;
        size_t at;
        int width;  // bytes of the field
        uint32_t value;
        const char* why;
    } cases[] = {
        {"DOS magic", 1, 1, 'X', "not a PE file"},
        {"PE signature", PE_AT + 1, 1, 'X', "not a PE file"},
        {"pointer to the PE header", 0x3c, 4, 0x7ffffff0, "truncated"},
        {"machine", COFF, 2, 0xaa64, "built for another processor"},
        {"characteristics without DLL", COFF + 18, 2, 0x0022, "not a shared library"},
        {"characteristics without executable image", COFF + 18, 2, 0x2020, "not a loadable image"},
        {"optional header magic", OPTIONAL, 2, 0x10b, "damaged optional header"},
        {"optional header too short", COFF + 16, 2, 40, "damaged optional header"},
        {"optional header beyond the file", COFF + 16, 2, 0xfff0, "truncated"},
        {"size of the headers", OPTIONAL + 60, 4, 0x10000, "truncated"},
        {"no sections", COFF + 2, 2, 0, "no sections"},
        {"section count", COFF + 2, 2, 0xfff0, "truncated"},
        {"section data offset", table + 40 + 20, 4, 0x700, "truncated"},
        {"section data size", table + 16, 4, 0x10000, "truncated"},
        {"symbol table offset", COFF + 8, 4, 0x7fe, "truncated"},
    };
    for (const auto& c : cases) {
        std::vector<char> bad = dll_image(true, AMD64);
        if (c.width == 1) bad[c.at] = char(c.value);
        else if (c.width == 2) put<uint16_t>(bad, c.at, uint16_t(c.value));
        else put<uint32_t>(bad, c.at, c.value);
        EXPECT_EQ(verdict(bad, true), c.why) << c.what;
    }
    // a section without data in the file (uninitialised data) needs none
    std::vector<char> bss = dll_image(true, AMD64);
    put<uint32_t>(bss, table + 40 + 16, 0);
    put<uint32_t>(bss, table + 40 + 20, 0x7fffffff);
    EXPECT_EQ(verdict(bss, true), "");
}

TEST(DllFile, OtherFilesAreNotTakenForDlls) {
    EXPECT_EQ(verdict(std::vector<char>(4096, 'x'), true), "not a PE file");
    std::ifstream in(std::string(EGBB_BUILD_DIR) + "/endprobe64.so", std::ios::binary);
    const std::vector<char> elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(elf.size(), 64u);
    EXPECT_EQ(verdict(elf, true), "not a PE file");
    char why[128] = "";
    EXPECT_FALSE(check_dll_file(temp_path("").c_str(), true, why, sizeof(why)));
    EXPECT_STREQ(why, "not a regular file");
    EXPECT_FALSE(check_dll_file(temp_path("missing.dll").c_str(), true, why, sizeof(why)));
    EXPECT_STREQ(why, "No such file or directory");
}
