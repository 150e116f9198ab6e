#include "io5.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "os.hpp"
#ifdef EGBB_OWN_LZMA
#include "lzma_decode.hpp"
#else
#include <lzma.h>
#endif

namespace egbb {

namespace {

#ifdef EGBB_OWN_LZMA
// Builds without liblzma (Windows, the static ARM library) read the blocks
// with the library's own decoder and write none.
bool unpack_block(const uint8_t* in, size_t len, uint8_t* out, size_t& got) {
    return lzma2_decode(in, len, out, BLOCK5_BYTES, &got);
}
uint32_t block_crc(const uint8_t* data, size_t len) { return block_crc32(data, len); }
#else
// LZMA2 without a container: each block is compressed on its own. The fast
// mode with a hash chain (the decoder needs only the dictionary size) makes
// files a fifth larger than the best parse, but compresses five times faster,
// and compression was a third of the whole generation.
struct Filters {
    lzma_options_lzma opt;
    lzma_filter f[2];
    Filters() {
        lzma_lzma_preset(&opt, 9);
        opt.dict_size = 1 << 16;
        opt.mode = LZMA_MODE_FAST;
        opt.mf = LZMA_MF_HC4;
        opt.nice_len = 273;
        f[0].id = LZMA_FILTER_LZMA2;
        f[0].options = &opt;
        f[1].id = LZMA_VLI_UNKNOWN;
        f[1].options = nullptr;
    }
};

bool unpack_block(const uint8_t* in, size_t len, uint8_t* out, size_t& got) {
    Filters filters;
    size_t in_pos = 0;
    got = 0;
    return lzma_raw_buffer_decode(filters.f, nullptr, in, &in_pos, len, out, &got, BLOCK5_BYTES) == LZMA_OK &&
           in_pos == len;
}
uint32_t block_crc(const uint8_t* data, size_t len) { return lzma_crc32(data, len, 0); }
#endif

bool read_all(int fd, void* buf, size_t len, uint64_t at) {
    size_t got = 0;
    while (got < len) {
        int64_t n = os::read_at(fd, static_cast<char*>(buf) + got, len - got, at + got);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

uint64_t meta_checksum(const std::vector<uint16_t>& sym, const std::vector<Block5>& index) {
    std::vector<uint8_t> bytes(sym.size() * 2 + index.size() * sizeof(Block5));
    if (!sym.empty()) std::memcpy(bytes.data(), sym.data(), sym.size() * 2);
    if (!index.empty()) std::memcpy(bytes.data() + sym.size() * 2, index.data(), index.size() * sizeof(Block5));
    return body_checksum(bytes.data(), bytes.size());
}

}  // namespace

bool table5_path(char* out, size_t cap, const char* dir, int table) {
    if (!dir) dir = "";
    size_t len = std::strlen(dir);
    const char* sep = len == 0 ? "./" : (dir[len - 1] == '/' ? "" : "/");
    int n = std::snprintf(out, cap, "%s%s%s%s", dir, sep, core5().tables[table].name, FILE_SUFFIX);
    return n > 0 && size_t(n) < cap;
}

#ifndef EGBB_OWN_LZMA
bool write_table5(const char* file, int table, const uint16_t* val, uint32_t max_dtz, const ParallelFor& par,
                  uint64_t* bytes_written) {
    const Table5& t = core5().tables[table];
    const uint64_t total = 2 * t.size;
    // Symbols by frequency, the most frequent first.
    std::vector<uint64_t> freq(65536, 0);
    std::mutex freq_mutex;
    const uint64_t span = uint64_t(1) << 22;
    par((total + span - 1) / span, [&](uint64_t c) {
        std::vector<uint64_t> part(65536, 0);
        for (uint64_t i = c * span; i < std::min(total, (c + 1) * span); i++)
            if (val[i] != V_ILLEGAL) part[val[i]]++;
        std::lock_guard<std::mutex> lock(freq_mutex);
        for (uint32_t v = 0; v < 65536; v++) freq[v] += part[v];
    });
    std::vector<uint16_t> sym;
    for (uint32_t c = 0; c < 65536; c++)
        if (freq[c]) sym.push_back(uint16_t(c));
    std::stable_sort(sym.begin(), sym.end(), [&](uint16_t a, uint16_t b) { return freq[a] > freq[b]; });
    if (sym.empty()) sym.push_back(V_DRAW);
    std::vector<uint16_t> to_sym(65536, 0);
    for (size_t s = 0; s < sym.size(); s++) to_sym[sym[s]] = uint16_t(s);
    const uint32_t sym_bytes = sym.size() <= 256 ? 1 : 2;
    const uint64_t per_block = BLOCK5_BYTES / sym_bytes;
    const uint32_t nblocks = uint32_t((total + per_block - 1) / per_block);

    // Blocks compressed in parallel, written in order.
    std::vector<std::vector<uint8_t>> packed(nblocks);
    std::vector<Block5> index(nblocks);
    std::atomic<bool> failed{false};
    par(nblocks, [&](uint64_t k) {
        Filters filters;
        std::vector<uint8_t> raw(BLOCK5_BYTES), out(BLOCK5_BYTES + BLOCK5_BYTES / 8 + 1024);
        const uint64_t first = k * per_block, last = std::min(total, first + per_block);
        // A position that does not exist takes its neighbour's symbol, which
        // costs next to nothing compressed.
        uint32_t prev = 0;
        for (uint64_t i = first; i < last; i++) {
            uint32_t s = val[i] == V_ILLEGAL ? prev : to_sym[val[i]];
            prev = s;
            if (sym_bytes == 1) raw[i - first] = uint8_t(s);
            else { raw[2 * (i - first)] = uint8_t(s); raw[2 * (i - first) + 1] = uint8_t(s >> 8); }
        }
        const size_t len = size_t(last - first) * sym_bytes;
        size_t pos = 0;
        if (lzma_raw_buffer_encode(filters.f, nullptr, raw.data(), len, out.data(), &pos, out.size()) != LZMA_OK) {
            failed = true;
            return;
        }
        packed[k].assign(out.begin(), out.begin() + long(pos));
        index[k].bytes = uint32_t(pos);
        index[k].crc = block_crc(raw.data(), BLOCK5_BYTES);
    });
    if (failed) return false;
    uint64_t offset = 0;
    for (uint32_t k = 0; k < nblocks; k++) {
        index[k].offset = offset;
        offset += index[k].bytes;
    }

    File5Header h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, FILE5_MAGIC, sizeof h.magic);
    std::memcpy(h.name, t.name, sizeof h.name);
    h.size = t.size;
    h.nsym = uint32_t(sym.size());
    h.sym_bytes = sym_bytes;
    h.block_positions = uint32_t(per_block);
    h.nblocks = nblocks;
    h.data_bytes = offset;
    h.max_dtz = max_dtz;
    h.checksum = meta_checksum(sym, index);

    char tmp[4200];
    int n = std::snprintf(tmp, sizeof tmp, "%s.tmp", file);
    if (n <= 0 || size_t(n) >= sizeof tmp) return false;
    FILE* f = std::fopen(tmp, "wb");
    if (!f) return false;
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1 && std::fwrite(sym.data(), 2, sym.size(), f) == sym.size() &&
              std::fwrite(index.data(), sizeof(Block5), index.size(), f) == index.size();
    for (uint32_t k = 0; ok && k < nblocks; k++)
        ok = std::fwrite(packed[k].data(), 1, packed[k].size(), f) == packed[k].size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp, file) == 0;
    if (!ok) std::remove(tmp);
    if (bytes_written) *bytes_written = sizeof h + sym.size() * 2 + index.size() * sizeof(Block5) + offset;
    return ok;
}
#endif

FileFault File5::open(const char* file, int table) {
    close();
    const Table5& t = core5().tables[table];
    fd = os::open_read(file);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileFault::MISSING : FileFault::UNREADABLE;
    uint64_t file_size = 0;
    FileFault f = FileFault::NONE;
    const uint64_t per_block = 0;
    (void)per_block;
    if (!os::regular_size(fd, file_size)) f = FileFault::UNREADABLE;
    else if (file_size < sizeof h || !read_all(fd, &h, sizeof h, 0)) f = FileFault::TRUNCATED;
    else if (std::memcmp(h.magic, FILE5_MAGIC, 7) != 0) f = FileFault::NOT_A_TABLE;
    else if (h.magic[7] != FILE5_MAGIC[7]) f = FileFault::OLD_VERSION;
    else if (std::strncmp(h.name, t.name, sizeof h.name) != 0 || h.size != t.size) f = FileFault::OTHER_ENDING;
    else if ((h.sym_bytes != 1 && h.sym_bytes != 2) || h.nsym == 0 || h.nsym > (h.sym_bytes == 1 ? 256u : 65536u) ||
             h.block_positions != BLOCK5_BYTES / h.sym_bytes ||
             uint64_t(h.nblocks) != (2 * t.size + h.block_positions - 1) / h.block_positions)
        f = FileFault::NOT_A_TABLE;
    if (f == FileFault::NONE) {
        data_start = sizeof h + uint64_t(h.nsym) * 2 + uint64_t(h.nblocks) * sizeof(Block5);
        const uint64_t want = data_start + h.data_bytes;
        if (file_size < want) f = FileFault::TRUNCATED;
        else if (file_size > want) f = FileFault::TOO_LONG;
    }
    if (f == FileFault::NONE) {
        sym.resize(h.nsym);
        index.resize(h.nblocks);
        if (!read_all(fd, sym.data(), sym.size() * 2, sizeof h) ||
            !read_all(fd, index.data(), index.size() * sizeof(Block5), sizeof h + sym.size() * 2))
            f = FileFault::TRUNCATED;
        else if (meta_checksum(sym, index) != h.checksum) f = FileFault::CHECKSUM;
        uint64_t at = 0;
        for (size_t k = 0; f == FileFault::NONE && k < index.size(); k++) {
            if (index[k].offset != at || index[k].bytes == 0 || index[k].bytes > 2 * BLOCK5_BYTES)
                f = FileFault::CHECKSUM;
            at += index[k].bytes;
        }
        if (f == FileFault::NONE && at != h.data_bytes) f = FileFault::CHECKSUM;
    }
    if (f != FileFault::NONE) close();
    return f;
}

void File5::close() {
    if (fd >= 0) os::close_fd(fd);
    fd = -1;
}

bool File5::read_block(uint32_t k, uint8_t* out, FileFault& fault) const {
    fault = FileFault::NONE;
    if (fd < 0 || k >= index.size()) {
        fault = FileFault::UNREADABLE;
        return false;
    }
    const Block5& b = index[k];
    uint8_t stack_buf[2 * BLOCK5_BYTES];
    if (!read_all(fd, stack_buf, b.bytes, data_start + b.offset)) {
        fault = FileFault::TRUNCATED;
        return false;
    }
    size_t out_pos = 0;
    if (!unpack_block(stack_buf, b.bytes, out, out_pos) || out_pos == 0) {
        fault = FileFault::CHECKSUM;
        return false;
    }
    if (out_pos < BLOCK5_BYTES) std::memset(out + out_pos, 0, BLOCK5_BYTES - out_pos);
    if (block_crc(out, BLOCK5_BYTES) != b.crc) {
        fault = FileFault::CHECKSUM;
        return false;
    }
    return true;
}

namespace {

// Decompresses every block of f through par, handing each to use(block, first, last).
template <class F>
FileFault for_each_block(const File5& f, uint64_t total, const ParallelFor& par, F&& use) {
    std::atomic<int> bad{int(FileFault::NONE)};
    par(f.h.nblocks, [&](uint64_t k) {
        if (bad != int(FileFault::NONE)) return;
        std::vector<uint8_t> block(BLOCK5_BYTES);
        FileFault e;
        if (!f.read_block(uint32_t(k), block.data(), e)) {
            bad = int(e);
            return;
        }
        const uint64_t first = k * f.h.block_positions;
        use(block.data(), first, std::min(total, first + f.h.block_positions));
    });
    return FileFault(bad.load());
}

}  // namespace

FileFault read_codes5(const char* file, int table, std::vector<uint16_t>& out, int threads) {
    File5 f;
    FileFault fault = f.open(file, table);
    if (fault != FileFault::NONE) return fault;
    const uint64_t total = 2 * core5().tables[table].size;
    out.assign(total, V_ILLEGAL);
    fault = for_each_block(f, total, own_threads(threads), [&](const uint8_t* block, uint64_t first, uint64_t last) {
        for (uint64_t i = first; i < last; i++) out[i] = f.code(block, uint32_t(i - first));
    });
    f.close();
    if (fault != FileFault::NONE) out.clear();
    return fault;
}

FileFault read_wdl5(const char* file, int table, Wdl5& out, const ParallelFor& par) {
    File5 f;
    FileFault fault = f.open(file, table);
    if (fault != FileFault::NONE) return fault;
    const uint64_t total = 2 * core5().tables[table].size;
    out.table = table;
    out.bits.assign(size_t((total + 3) / 4), 0xff);
    std::vector<uint8_t> wdl_of(f.sym.size());
    for (size_t s = 0; s < f.sym.size(); s++) wdl_of[s] = v_win(f.sym[s]) ? 1 : v_loss(f.sym[s]) ? 2 : 0;
    // each block covers a multiple of 4 positions, so threads never share a byte
    fault = for_each_block(f, total, par, [&](const uint8_t* block, uint64_t first, uint64_t last) {
        for (uint64_t i = first; i < last; i++) {
            uint32_t s = f.h.sym_bytes == 1 ? block[i - first]
                                            : uint32_t(block[2 * (i - first)] | block[2 * (i - first) + 1] << 8);
            uint8_t w = s < wdl_of.size() ? wdl_of[s] : 3;
            uint8_t& byte = out.bits[i >> 2];
            byte = uint8_t((byte & ~(3 << ((i & 3) * 2))) | w << ((i & 3) * 2));
        }
    });
    f.close();
    if (fault != FileFault::NONE) out.bits.clear();
    return fault;
}

FileFault read_wdl5(const char* file, int table, Wdl5& out, int threads) {
    return read_wdl5(file, table, out, own_threads(threads));
}

}  // namespace egbb
