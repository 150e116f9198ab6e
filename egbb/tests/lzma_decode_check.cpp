// The library's own block decoder against liblzma, on every block of real
// 5-men files: the same bytes and the same CRC-32. Then on damaged blocks
// (cut short, bits flipped, bytes overwritten), each held in a buffer of
// exactly its size, so that the address sanitizer this program is built
// with stops any read or write outside it; both decoders must also agree on
// accepting or refusing each one.
//
//   egbb_lzma_decode_check FOLDER ENDING...   (FOLDER holds the 5-men files)

#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checks.hpp"
#include "five.hpp"
#include "io5.hpp"
#include "lzma_decode.hpp"
#include "os.hpp"

namespace {

// How the files are written: raw LZMA2, a 64 KB dictionary.
bool reference_decode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t& got) {
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 9);
    opt.dict_size = 1 << 16;
    lzma_filter f[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t in_pos = 0;
    got = 0;
    return lzma_raw_buffer_decode(f, nullptr, in.data(), &in_pos, in.size(), out.data(), &got, out.size()) ==
               LZMA_OK &&
           in_pos == in.size();
}

struct Outcome {
    bool ok;
    size_t len;
    std::vector<uint8_t> bytes;
};

Outcome own(const std::vector<uint8_t>& in) {
    // Heap copies of exactly the input's and the block's size.
    std::unique_ptr<uint8_t[]> src(new uint8_t[in.size() ? in.size() : 1]);
    if (!in.empty()) std::memcpy(src.get(), in.data(), in.size());
    std::vector<uint8_t> out(egbb::BLOCK5_BYTES);
    size_t len = 0;
    const bool ok = egbb::lzma2_decode(src.get(), in.size(), out.data(), out.size(), &len);
    return {ok, len, out};
}

Outcome reference(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out(egbb::BLOCK5_BYTES);
    size_t len = 0;
    const bool ok = reference_decode(in, out, len);
    return {ok, len, out};
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.ok != b.ok) return false;
    return !a.ok || (a.len == b.len && std::memcmp(a.bytes.data(), b.bytes.data(), a.len) == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER ENDING...\n", argv[0]);
        return 2;
    }
    Checks check;
    std::mt19937 rng(20270104);
    long blocks = 0, damaged = 0, refused = 0;
    for (int a = 2; a < argc; a++) {
        const int table = egbb::find_table5(argv[a]);
        char path[4096];
        if (!check(table >= 0 && egbb::table5_path(path, sizeof path, argv[1], table), argv[a])) continue;
        egbb::File5 f;
        if (!check(f.open(path, table) == egbb::FileFault::NONE, path)) continue;
        for (uint32_t k = 0; k < f.h.nblocks; k++) {
            const egbb::Block5& b = f.index[k];
            std::vector<uint8_t> packed(b.bytes);
            if (!check(egbb::os::read_at(f.fd, packed.data(), b.bytes, f.data_start + b.offset) == b.bytes,
                       "block read"))
                break;
            blocks++;
            const Outcome mine = own(packed), theirs = reference(packed);
            std::string what = std::string(argv[a]) + " block " + std::to_string(k);
            check(mine.ok && theirs.ok && same(mine, theirs), (what + ": same bytes").c_str());
            std::vector<uint8_t> full(egbb::BLOCK5_BYTES, 0);
            std::memcpy(full.data(), mine.bytes.data(), mine.len);
            const uint32_t crc = egbb::block_crc32(full.data(), full.size());
            check(crc == b.crc && crc == lzma_crc32(full.data(), full.size(), 0), (what + ": crc").c_str());

            // A quarter of the blocks is enough for the damaged copies.
            if (k % 4 != 0) continue;
            // Damage: every cut of the first bytes, a spread of later cuts,
            // single flipped bits and overwritten runs.
            std::vector<std::vector<uint8_t>> bad;
            for (size_t len = 0; len < std::min<size_t>(packed.size(), 12); len++)
                bad.emplace_back(packed.begin(), packed.begin() + long(len));
            for (int i = 0; i < 4; i++) {
                const size_t len = rng() % packed.size();
                bad.emplace_back(packed.begin(), packed.begin() + long(len));
            }
            for (int i = 0; i < 24; i++) {
                std::vector<uint8_t> v = packed;
                // the chunk headers first, then anywhere
                const size_t at = i < 8 ? size_t(i) % v.size() : rng() % v.size();
                v[at] ^= uint8_t(1u << (rng() % 8));
                bad.push_back(v);
            }
            for (int i = 0; i < 4; i++) {
                std::vector<uint8_t> v = packed;
                const size_t at = rng() % v.size(), n = std::min<size_t>(v.size() - at, 1 + rng() % 64);
                for (size_t j = 0; j < n; j++) v[at + j] = uint8_t(rng());
                bad.push_back(v);
            }
            for (const auto& v : bad) {
                damaged++;
                const Outcome m = own(v), r = reference(v);
                if (!m.ok) refused++;
                check(same(m, r), (what + ": damaged copy of " + std::to_string(v.size()) + " bytes").c_str());
            }
        }
        f.close();
    }
    std::printf("%ld blocks, %ld damaged copies (%ld refused)\n", blocks, damaged, refused);
    check(blocks > 0, "some blocks");
    return check.finish();
}
