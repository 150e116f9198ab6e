#include "lzma_decode.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace egbb {

namespace {

// Probabilities are 11-bit fixed point, moved a 32nd of the way on each bit.
using Prob = uint16_t;
constexpr int PROB_BITS = 11;
constexpr Prob PROB_HALF = 1 << (PROB_BITS - 1);
constexpr int MOVE_BITS = 5;
constexpr uint32_t RANGE_TOP = 1u << 24;

constexpr int STATES = 12;
constexpr int LIT_STATES = 7;      // states below: the last thing was a literal
constexpr int MAX_POS_STATES = 16; // pb at most 4
constexpr int LITERAL_CODER = 0x300;
constexpr int MAX_LITERAL_CODERS = 16;  // lc + lp at most 4 in LZMA2
constexpr int LEN_STATES = 4;           // distance slots by length 2, 3, 4, 5+
constexpr int SLOT_BITS = 6;
constexpr int ALIGN_BITS = 4;
constexpr uint32_t END_SLOT_MODEL = 14;  // slots from here take direct bits
constexpr uint32_t FULL_DISTANCES = 1u << (END_SLOT_MODEL / 2);
constexpr uint32_t MIN_MATCH = 2;

struct LengthModel {
    Prob choice, choice2;
    Prob low[MAX_POS_STATES][1 << 3];
    Prob mid[MAX_POS_STATES][1 << 3];
    Prob high[1 << 8];
};

// Every adaptive probability of one stream, reset together.
struct Model {
    Prob literal[MAX_LITERAL_CODERS * LITERAL_CODER];
    Prob is_match[STATES][MAX_POS_STATES];
    Prob is_rep[STATES], is_rep_g0[STATES], is_rep_g1[STATES], is_rep_g2[STATES];
    Prob is_rep0_long[STATES][MAX_POS_STATES];
    Prob slot[LEN_STATES][1 << SLOT_BITS];
    Prob special[1 + FULL_DISTANCES - END_SLOT_MODEL];
    Prob align[1 << ALIGN_BITS];
    LengthModel len, rep_len;
    void reset() {
        Prob* p = reinterpret_cast<Prob*>(this);
        std::fill(p, p + sizeof(Model) / sizeof(Prob), PROB_HALF);
    }
};
static_assert(sizeof(Model) % sizeof(Prob) == 0, "the model is probabilities only");

// Reads past the chunk give zeros and mark it bad; the caller stops at the
// next symbol, so a damaged chunk never reads beyond its bytes.
struct RangeDecoder {
    const uint8_t* in = nullptr;
    size_t at = 0, end = 0;
    uint32_t range = 0xFFFFFFFFu, code = 0;
    bool bad = false;

    bool init(const uint8_t* data, size_t len) {
        in = data;
        at = 0;
        end = len;
        if (len < 5 || data[0] != 0) return false;
        at = 1;
        for (int i = 0; i < 4; i++) code = code << 8 | next();
        return code != range;
    }
    uint8_t next() {
        if (at < end) return in[at++];
        bad = true;
        return 0;
    }
    void normalize() {
        if (range < RANGE_TOP) {
            range <<= 8;
            code = code << 8 | next();
        }
    }
    unsigned bit(Prob& p) {
        const uint32_t bound = (range >> PROB_BITS) * p;
        unsigned b;
        if (code < bound) {
            range = bound;
            p = Prob(p + (((1u << PROB_BITS) - p) >> MOVE_BITS));
            b = 0;
        } else {
            range -= bound;
            code -= bound;
            p = Prob(p - (p >> MOVE_BITS));
            b = 1;
        }
        normalize();
        return b;
    }
    uint32_t direct(unsigned count) {
        uint32_t v = 0;
        while (count--) {
            range >>= 1;
            const uint32_t one = code >= range;
            if (one) code -= range;
            v = v << 1 | one;
            normalize();
        }
        return v;
    }
    // Most significant bit first; p holds 1 << bits probabilities, the first unused.
    unsigned tree(Prob* p, int bits) {
        unsigned m = 1;
        for (int i = 0; i < bits; i++) m = m << 1 | bit(p[m]);
        return m - (1u << bits);
    }
    unsigned reverse_tree(Prob* p, int bits) {
        unsigned m = 1, v = 0;
        for (int i = 0; i < bits; i++) {
            const unsigned b = bit(p[m]);
            m = m << 1 | b;
            v |= b << i;
        }
        return v;
    }
    bool finished() const { return !bad && at == end && code == 0; }
};

// The decoder of one stream: the output buffer is the whole dictionary, so
// a distance is good when it stays after the last dictionary reset.
struct Decoder {
    uint8_t* out;
    size_t cap, pos = 0, dict_start = 0;
    unsigned lc = 0, lp = 0, pb = 0;
    unsigned state = 0;
    uint32_t rep[4] = {0, 0, 0, 0};
    RangeDecoder rc;
    Model m;

    Decoder(uint8_t* o, size_t c) : out(o), cap(c) {}

    bool set_properties(unsigned byte) {
        if (byte >= 9 * 5 * 5) return false;
        lc = byte % 9;
        lp = byte / 9 % 5;
        pb = byte / 45;
        return lc + lp <= 4;
    }
    void reset_state() {
        m.reset();
        state = 0;
        std::fill(rep, rep + 4, 0);
    }
    bool reaches(uint32_t dist) const { return dist < pos - dict_start; }

    unsigned length(LengthModel& l, unsigned pos_state) {
        if (!rc.bit(l.choice)) return rc.tree(l.low[pos_state], 3);
        if (!rc.bit(l.choice2)) return 8 + rc.tree(l.mid[pos_state], 3);
        return 16 + rc.tree(l.high, 8);
    }

    uint32_t distance(unsigned len) {
        const unsigned slot = rc.tree(m.slot[std::min(len, unsigned(LEN_STATES - 1))], SLOT_BITS);
        if (slot < 4) return slot;
        const unsigned bits = (slot >> 1) - 1;
        uint32_t dist = (2 | (slot & 1)) << bits;
        if (slot < END_SLOT_MODEL) return dist + rc.reverse_tree(m.special + dist - slot, int(bits));
        dist += rc.direct(bits - ALIGN_BITS) << ALIGN_BITS;
        return dist + rc.reverse_tree(m.align, ALIGN_BITS);
    }

    bool literal() {
        const unsigned prev = pos > dict_start ? out[pos - 1] : 0;
        const unsigned coder = ((unsigned(pos) & ((1u << lp) - 1)) << lc) + (prev >> (8 - lc));
        Prob* p = m.literal + LITERAL_CODER * coder;
        unsigned sym = 1;
        if (state >= LIT_STATES) {
            // After a match: the byte at rep0 guides the bits while they agree.
            if (!reaches(rep[0])) return false;
            unsigned match = out[pos - rep[0] - 1];
            do {
                const unsigned match_bit = (match >> 7) & 1;
                match <<= 1;
                const unsigned b = rc.bit(p[((1 + match_bit) << 8) + sym]);
                sym = sym << 1 | b;
                if (b != match_bit) break;
            } while (sym < 0x100);
        }
        while (sym < 0x100) sym = sym << 1 | rc.bit(p[sym]);
        out[pos++] = uint8_t(sym);
        state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
        return true;
    }

    // One compressed chunk of exactly unpacked bytes (room checked by the caller).
    bool chunk(const uint8_t* in, size_t packed, size_t unpacked) {
        rc = RangeDecoder();
        if (!rc.init(in, packed)) return false;
        const size_t end = pos + unpacked;
        const unsigned pos_mask = (1u << pb) - 1;
        while (pos < end) {
            if (rc.bad) return false;
            const unsigned ps = unsigned(pos) & pos_mask;
            if (!rc.bit(m.is_match[state][ps])) {
                if (!literal()) return false;
                continue;
            }
            unsigned len;
            if (!rc.bit(m.is_rep[state])) {
                len = length(m.len, ps);
                state = state < LIT_STATES ? 7 : 10;
                const uint32_t dist = distance(len);
                // An end mark has no place inside a chunk of known size.
                if (dist == 0xFFFFFFFFu) return false;
                rep[3] = rep[2];
                rep[2] = rep[1];
                rep[1] = rep[0];
                rep[0] = dist;
            } else {
                if (pos == dict_start) return false;
                if (!rc.bit(m.is_rep_g0[state])) {
                    if (!rc.bit(m.is_rep0_long[state][ps])) {
                        // One byte from rep0.
                        state = state < LIT_STATES ? 9 : 11;
                        if (!reaches(rep[0])) return false;
                        out[pos] = out[pos - rep[0] - 1];
                        pos++;
                        continue;
                    }
                } else {
                    uint32_t dist;
                    if (!rc.bit(m.is_rep_g1[state])) {
                        dist = rep[1];
                    } else {
                        if (!rc.bit(m.is_rep_g2[state])) {
                            dist = rep[2];
                        } else {
                            dist = rep[3];
                            rep[3] = rep[2];
                        }
                        rep[2] = rep[1];
                    }
                    rep[1] = rep[0];
                    rep[0] = dist;
                }
                len = length(m.rep_len, ps);
                state = state < LIT_STATES ? 8 : 11;
            }
            len += MIN_MATCH;
            if (!reaches(rep[0]) || len > end - pos) return false;
            // Byte by byte: the source may overlap what is being written.
            const uint8_t* from = out + pos - rep[0] - 1;
            for (unsigned i = 0; i < len; i++) out[pos + i] = from[i];
            pos += len;
        }
        return rc.finished();
    }
};

constexpr std::array<uint32_t, 256> crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = crc_table();

}  // namespace

// A stream is a list of chunks, each led by a control byte: 0 ends it; 1 and 2
// are stored bytes (1 also resets the dictionary); from 0x80 compressed, bits
// 5-6 saying what is reset first (nothing, the state, the state and new
// properties, or all and the dictionary), bits 0-4 the top of the size.
bool lzma2_decode(const uint8_t* in, size_t in_len, uint8_t* out, size_t out_cap, size_t* out_len) {
    *out_len = 0;
    Decoder d(out, out_cap);
    size_t i = 0;
    bool need_dict_reset = true, need_properties = true;
    for (;;) {
        if (i >= in_len) return false;
        const unsigned control = in[i++];
        if (control == 0) break;
        if (control == 1 || control >= 0xE0) {
            d.dict_start = d.pos;
            need_dict_reset = false;
            need_properties = true;
        } else if (need_dict_reset) {
            return false;
        }
        if (control >= 0x80) {
            if (in_len - i < 4) return false;
            const size_t unpacked = (size_t(control & 0x1F) << 16 | size_t(in[i]) << 8 | in[i + 1]) + 1;
            const size_t packed = (size_t(in[i + 2]) << 8 | in[i + 3]) + 1;
            i += 4;
            if (control >= 0xC0) {
                if (i >= in_len || !d.set_properties(in[i++])) return false;
                need_properties = false;
            } else if (need_properties) {
                return false;
            }
            if (control >= 0xA0) d.reset_state();
            if (packed > in_len - i || unpacked > out_cap - d.pos) return false;
            if (!d.chunk(in + i, packed, unpacked)) return false;
            i += packed;
        } else if (control <= 2) {
            if (in_len - i < 2) return false;
            const size_t n = (size_t(in[i]) << 8 | in[i + 1]) + 1;
            i += 2;
            if (n > in_len - i || n > out_cap - d.pos) return false;
            std::memcpy(out + d.pos, in + i, n);
            d.pos += n;
            i += n;
        } else {
            return false;
        }
    }
    *out_len = d.pos;
    return i == in_len;
}

uint32_t block_crc32(const uint8_t* data, size_t len, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < len; i++) crc = CRC_TABLE[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

}  // namespace egbb
