// The learned evaluation's net file, its accumulators and its forward pass.
// Every path (portable, SSE2, AVX2) does the same integer arithmetic in the
// same types, so all give the same score.
#include "eval/nnue.h"
#include <cstdio>
#include <cstring>
#include <vector>
#include "board/position.h"
#include "platform/system.h"
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define NNUE_X86 1
#endif

bool nnue_active = false;
// The shipped net, which scripts/setup.sh puts in the run folder.
const char* const nnue_default_file = "quorlen-nnue.qnn";
NnueSettings nnue_settings;
NnueSettings::NnueSettings() { snprintf(eval_file, sizeof(eval_file), "%s", nnue_default_file); }

namespace {

// The file: "QNNv", seven little-endian uint32 (version, inputs, hidden,
// QA, QB, scale, 0; version 1 the clipped ReLU with QB 1024, version 2 its
// square with QB 64), then int16 first-layer weights (inputs x hidden, by
// input), int16 first-layer biases (hidden), int16 output weights (2 x
// hidden: the side to move's half first), int32 output bias, and the
// 32-bit FNV-1a of everything before it.
const char nnue_magic[4] = {'Q', 'N', 'N', 'v'};
// The magic and the seven header fields make 32 bytes. With 394756 bytes of weights and biases and
// the 4-byte checksum, a net file is exactly 394792 bytes, and nnue_load accepts no other length.
const size_t header_bytes = 4 + 7 * 4;
const size_t body_bytes = (size_t)NNUE_INPUTS * NNUE_HIDDEN * 2 + NNUE_HIDDEN * 2 + 2 * NNUE_HIDDEN * 2 + 4;
const size_t file_bytes = header_bytes + body_bytes + 4;

struct Net {
    alignas(64) int16_t ft_weight[NNUE_INPUTS][NNUE_HIDDEN];
    alignas(64) int16_t ft_bias[NNUE_HIDDEN];
    alignas(64) int16_t out_weight[2 * NNUE_HIDDEN];
    int32_t out_bias;
    bool squared;  // version 2
};
// Shared by all evaluations and overwritten in place by nnue_load, so a load must not overlap an
// evaluation.
Net net;
bool net_loaded = false;
char net_path[512] = "";
NnuePath path_in_use = NNUE_PORTABLE;
// Plies before a refreshed position that get accumulators of their own.
const int NNUE_BACKFILL = 32;

// Hashes byte by byte, xor before multiply, and relies on uint32 arithmetic wrapping modulo 2^32.
uint32_t fnv1a(const uint8_t* p, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x01000193u;
    return h;
}
// Assembling the value from single bytes makes it independent of the host's byte order and of
// alignment. The top byte is widened to unsigned first, because shifting a promoted int by 24
// could reach the sign bit.
uint32_t read_u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
int16_t read_i16(const uint8_t* p) { return (int16_t)(p[0] | (p[1] << 8)); }

// Row of the first layer for one man seen from one side: own men take rows 0 to 383, the
// opponent's 384 to 767, with 64 rows per piece type. For Black, xor 56 flips the rank. A white
// man of type 1 on square 12 is row 12 for White and 384 + 52 = 436 for Black. The code must not
// be EMPTY, as the type has to be 1 to 6.
inline int feature(int persp, int code, int sq64) {
    const int rel = piece_colour(code) != persp;
    const int s = persp == 0 ? sq64 : sq64 ^ 56;
    return rel * 384 + (piece_type[code] - 1) * 64 + s;
}

// dst = src + the added rows - the removed rows, one perspective.
struct Change {
    // Two rows each way are enough for any move: castling adds two and removes two, a capture adds
    // one and removes two, and a capture taken back adds two and removes one. Entries beyond the
    // counts are left unset.
    const int16_t* add[2];
    const int16_t* sub[2];
    int adds = 0, subs = 0;
};

// Sums wrap in int16 exactly as the SIMD adds do, so the order of the rows does not matter and
// subtracting a row undoes adding it. Each element is read before it is written, so dst may be
// src, as nnue_refresh uses it.
void update_portable(int16_t* dst, const int16_t* src, const Change& c) {
    for (int i = 0; i < NNUE_HIDDEN; i++) {
        int16_t v = src[i];
        for (int k = 0; k < c.adds; k++) v = (int16_t)(v + c.add[k][i]);
        for (int k = 0; k < c.subs; k++) v = (int16_t)(v - c.sub[k][i]);
        dst[i] = v;
    }
}

// Clamps each activation to 0..255 before weighting it. One half cannot overflow: 256 products of
// at most 255 * 32768 come to 2139095040, just under 2^31.
int32_t dot_portable(const int16_t* acc, const int16_t* w) {
    int32_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; i++) {
        int v = acc[i] < 0 ? 0 : acc[i] > NNUE_QA ? NNUE_QA : acc[i];
        sum += v * w[i];
    }
    return sum;
}

// The squared activation: v * (v * w), the inner product kept in int16 as
// the SIMD paths keep it (the trainer's clipping keeps it exact).
int64_t dot_squared_portable(const int16_t* acc, const int16_t* w) {
    int64_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; i++) {
        int v = acc[i] < 0 ? 0 : acc[i] > NNUE_QA ? NNUE_QA : acc[i];
        // The cast keeps the low 16 bits of v * w, which is what mullo gives in the SIMD versions.
        // With v = 100 and w = 64 the inner product is 6400 and the term 640000.
        sum += v * (int16_t)(v * w[i]);
    }
    return sum;
}

#ifdef NNUE_X86
// The target attribute lets this be compiled without SSE2 being enabled for the whole build, so it
// may run only on a processor that has it. Eight values go per step, which needs NNUE_HIDDEN to be
// a multiple of 8.
__attribute__((target("sse2"))) void update_sse2(int16_t* dst, const int16_t* src, const Change& c) {
    for (int i = 0; i < NNUE_HIDDEN; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i*)(src + i));
        for (int k = 0; k < c.adds; k++) v = _mm_add_epi16(v, _mm_loadu_si128((const __m128i*)(c.add[k] + i)));
        for (int k = 0; k < c.subs; k++) v = _mm_sub_epi16(v, _mm_loadu_si128((const __m128i*)(c.sub[k] + i)));
        _mm_storeu_si128((__m128i*)(dst + i), v);
    }
}

__attribute__((target("sse2"))) int32_t dot_sse2(const int16_t* acc, const int16_t* w) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(NNUE_QA);
    __m128i sum = zero;
    for (int i = 0; i < NNUE_HIDDEN; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i*)(acc + i));
        v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
        // madd multiplies eight int16 pairs and adds neighbouring products into four int32 lanes.
        // Which lane a product lands in does not matter, since the lanes are added together at the
        // end.
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_loadu_si128((const __m128i*)(w + i))));
    }
    int32_t lanes[4];
    _mm_storeu_si128((__m128i*)lanes, sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// A lane sums at most 64 products below 2^23: no int32 lane overflows.
__attribute__((target("sse2"))) int64_t dot_squared_sse2(const int16_t* acc, const int16_t* w) {
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(NNUE_QA);
    __m128i sum = zero;
    for (int i = 0; i < NNUE_HIDDEN; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i*)(acc + i));
        v = _mm_min_epi16(_mm_max_epi16(v, zero), top);
        const __m128i t = _mm_mullo_epi16(v, _mm_loadu_si128((const __m128i*)(w + i)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, t));
    }
    int32_t lanes[4];
    _mm_storeu_si128((__m128i*)lanes, sum);
    return (int64_t)lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// As update_sse2, but sixteen values per step, so NNUE_HIDDEN must also be a multiple of 16. The
// unaligned loads and stores put no alignment demand on the caller's pointers.
__attribute__((target("avx2"))) void update_avx2(int16_t* dst, const int16_t* src, const Change& c) {
    for (int i = 0; i < NNUE_HIDDEN; i += 16) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(src + i));
        for (int k = 0; k < c.adds; k++) v = _mm256_add_epi16(v, _mm256_loadu_si256((const __m256i*)(c.add[k] + i)));
        for (int k = 0; k < c.subs; k++) v = _mm256_sub_epi16(v, _mm256_loadu_si256((const __m256i*)(c.sub[k] + i)));
        _mm256_storeu_si256((__m256i*)(dst + i), v);
    }
}

__attribute__((target("avx2"))) int32_t dot_avx2(const int16_t* acc, const int16_t* w) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(NNUE_QA);
    __m256i sum = zero;
    for (int i = 0; i < NNUE_HIDDEN; i += 16) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(acc + i));
        v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, _mm256_loadu_si256((const __m256i*)(w + i))));
    }
    int32_t lanes[8];
    _mm256_storeu_si256((__m256i*)lanes, sum);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7];
}

__attribute__((target("avx2"))) int64_t dot_squared_avx2(const int16_t* acc, const int16_t* w) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(NNUE_QA);
    __m256i sum = zero;
    for (int i = 0; i < NNUE_HIDDEN; i += 16) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(acc + i));
        v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
        // The clamped v times w is cut to int16 here, and madd then multiplies by v again, giving
        // v * (v * w) in 32 bits. Each of the eight lanes collects 32 such products.
        const __m256i t = _mm256_mullo_epi16(v, _mm256_loadu_si256((const __m256i*)(w + i)));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, t));
    }
    int32_t lanes[8];
    _mm256_storeu_si256((__m256i*)lanes, sum);
    int64_t total = 0;
    for (int k = 0; k < 8; k++) total += lanes[k];
    return total;
}
#endif

// Picks the routine by path_in_use on every call. Any value other than the two SIMD paths, or a
// build without NNUE_X86, ends in the portable version.
void update(int16_t* dst, const int16_t* src, const Change& c) {
#ifdef NNUE_X86
    if (path_in_use == NNUE_AVX2) return update_avx2(dst, src, c);
    if (path_in_use == NNUE_SSE2) return update_sse2(dst, src, c);
#endif
    update_portable(dst, src, c);
}

int32_t dot(const int16_t* acc, const int16_t* w) {
#ifdef NNUE_X86
    if (path_in_use == NNUE_AVX2) return dot_avx2(acc, w);
    if (path_in_use == NNUE_SSE2) return dot_sse2(acc, w);
#endif
    return dot_portable(acc, w);
}

int64_t dot_squared(const int16_t* acc, const int16_t* w) {
#ifdef NNUE_X86
    if (path_in_use == NNUE_AVX2) return dot_squared_avx2(acc, w);
    if (path_in_use == NNUE_SSE2) return dot_squared_sse2(acc, w);
#endif
    return dot_squared_portable(acc, w);
}

// The men the move takes off and puts on, for both perspectives; undo: the
// accumulator before the move from the one after it.
void apply_move(const Position& p, Move m, const NnueAccumulator& src, NnueAccumulator& dst, bool undo = false) {
    // Only the values are copied; key and hply of dst are set by the caller, here as for real
    // moves.
    if (m == 0) {  // a null move: the same men
        memcpy(dst.v, src.v, sizeof(dst.v));
        return;
    }
    const int piece = move_piece(m), side = piece_colour(piece);
    const int from = move_from(m), to = move_to(m);
    int off_code[2], off_sq[2], on_code[2], on_sq[2], offs = 0, ons = 0;
    // Castling moves two men, so the rook is listed beside the king. Rows are simply summed, so it
    // does no harm if one man lands on the square the other leaves.
    if (move_is_castle(m)) {
        const int wing = castle_wing(m);
        off_code[offs] = piece, off_sq[offs++] = from;
        off_code[offs] = piece_code(side, ROOK), off_sq[offs++] = p.castle_rook[castle_index(side, wing)];
        on_code[ons] = piece, on_sq[ons++] = to;
        on_code[ons] = piece_code(side, ROOK), on_sq[ons++] = castle_rook_target(side, wing);
    } else {
        // On promotion the pawn goes off and the promoted piece comes on. An en passant victim
        // stands one pawn step behind the target square, not on it. The men come from the move
        // itself and not from p's board, which lets nnue_current replay moves from earlier in the
        // line.
        off_code[offs] = piece, off_sq[offs++] = from;
        on_code[ons] = move_promotion(m) ? move_promotion(m) : piece, on_sq[ons++] = to;
        if (move_captured(m))
            off_code[offs] = move_captured(m), off_sq[offs++] = move_is_ep(m) ? to - pawn_dir[side] : to;
    }
    for (int persp = 0; persp < 2; persp++) {
        Change c;
        const int16_t* on_rows[2];
        const int16_t* off_rows[2];
        for (int k = 0; k < ons; k++) on_rows[k] = net.ft_weight[feature(persp, on_code[k], to64(on_sq[k]))];
        for (int k = 0; k < offs; k++) off_rows[k] = net.ft_weight[feature(persp, off_code[k], to64(off_sq[k]))];
        // Undoing swaps the two lists: rows the move put on are subtracted and rows it took off
        // are added back. As int16 sums wrap, this restores the earlier accumulator exactly.
        for (int k = 0; k < ons; k++) (undo ? c.sub[c.subs++] : c.add[c.adds++]) = on_rows[k];
        for (int k = 0; k < offs; k++) (undo ? c.add[c.adds++] : c.sub[c.subs++]) = off_rows[k];
        update(dst.v[persp], src.v[persp], c);
    }
}

// Key of the line's position at a given ply. The current ply's key is in the position itself,
// earlier ones in the history entry of the move made from there.
inline uint64_t key_at(const Position& p, int hply) { return hply == p.hply ? p.hkey : p.history[hply].hkey; }

}  // namespace

// Checks everything on a buffer before touching net, so a failure leaves the loaded net usable.
bool nnue_load(const char* path, char* why, size_t why_size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(why, why_size, "cannot open %s", path);
        return false;
    }
    // The one extra byte reveals a file that is too long: fread then returns file_bytes + 1
    // instead of stopping at file_bytes.
    std::vector<uint8_t> data(file_bytes + 1);
    size_t n = fread(data.data(), 1, data.size(), f);
    fclose(f);
    if (n < header_bytes || memcmp(data.data(), nnue_magic, 4) != 0) {
        snprintf(why, why_size, "%s is not a quorlen net file", path);
        return false;
    }
    const uint8_t* h = data.data() + 4;
    const uint32_t version = read_u32(h), inputs = read_u32(h + 4), hidden = read_u32(h + 8);
    const uint32_t qa = read_u32(h + 12), qb = read_u32(h + 16), scale = read_u32(h + 20);
    // Each version is tied to its own output unit, so a version 1 header with QB 64 is refused.
    // This test comes before the length test so that a net of another size is reported as such and
    // not as truncated.
    const bool known = (version == NNUE_VERSION && qb == NNUE_QB) || (version == NNUE_VERSION_SQUARED && qb == NNUE_QB_SQUARED);
    if (!known || inputs != NNUE_INPUTS || hidden != NNUE_HIDDEN || qa != NNUE_QA || scale != NNUE_SCALE) {
        snprintf(why, why_size, "%s is a net of another version or size (version %u, %u x %u)", path, version, inputs,
                 hidden);
        return false;
    }
    if (n != file_bytes) {
        snprintf(why, why_size, "%s is %s", path, n < file_bytes ? "truncated" : "longer than a net file");
        return false;
    }
    if (fnv1a(data.data(), file_bytes - 4) != read_u32(data.data() + file_bytes - 4)) {
        snprintf(why, why_size, "%s is damaged (checksum)", path);
        return false;
    }
    const uint8_t* b = data.data() + header_bytes;
    for (int i = 0; i < NNUE_INPUTS; i++)
        for (int j = 0; j < NNUE_HIDDEN; j++, b += 2) net.ft_weight[i][j] = read_i16(b);
    for (int j = 0; j < NNUE_HIDDEN; j++, b += 2) net.ft_bias[j] = read_i16(b);
    for (int j = 0; j < 2 * NNUE_HIDDEN; j++, b += 2) net.out_weight[j] = read_i16(b);
    net.out_bias = (int32_t)read_u32(b);
    net.squared = version == NNUE_VERSION_SQUARED;
    net_loaded = true;
    snprintf(net_path, sizeof(net_path), "%s", path);
    // Loading selects the processor's best path again, so a path forced with nnue_use_path has to
    // be set after the load.
    path_in_use = nnue_best_path();
    return true;
}

bool nnue_loaded() { return net_loaded; }
const char* nnue_loaded_path() { return net_path; }

// Asking for the net without one loaded leaves it off.
void nnue_set_active(bool on) { nnue_active = on && net_loaded; }

NnuePath nnue_best_path() {
#ifdef NNUE_X86
    // Needed before __builtin_cpu_supports if this runs ahead of the static constructors, harmless
    // otherwise. AVX2 is asked first because processors with it have SSE2 too.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return NNUE_AVX2;
    if (__builtin_cpu_supports("sse2")) return NNUE_SSE2;
#endif
    return NNUE_PORTABLE;
}

void nnue_use_path(NnuePath path) { path_in_use = path; }

// Starts from the biases and adds one row per man, for each perspective. The result equals what a
// chain of apply_move calls gives, and the key and ply written at the end let nnue_current
// recognise it.
void nnue_refresh(const Position& p, NnueAccumulator& acc) {
    for (int persp = 0; persp < 2; persp++) {
        memcpy(acc.v[persp], net.ft_bias, sizeof(net.ft_bias));
        for (int i = 0; i < 64; i++) {
            const int code = p.board[from64(i)];
            if (code == EMPTY) continue;
            Change c;
            c.add[c.adds++] = net.ft_weight[feature(persp, code, i)];
            update(acc.v[persp], acc.v[persp], c);
        }
    }
    acc.key = p.hkey;
    acc.hply = p.hply;
}

int nnue_output(const NnueAccumulator& acc, int side) {
    if (net.squared) {
        // The side to move's accumulator meets the first half of the output weights, the
        // opponent's the second. Squaring leaves an extra factor QA in the sum, so it is divided
        // out before the bias is added: a sum of 4161600 becomes 16320, and with bias 0 the score
        // is 16320 * 400 / 16320 = 400.
        const int64_t sum = dot_squared(acc.v[side], net.out_weight) + dot_squared(acc.v[1 - side], net.out_weight + NNUE_HIDDEN);
        return (int)((sum / NNUE_QA + net.out_bias) * NNUE_SCALE / (NNUE_QA * NNUE_QB_SQUARED));
    }
    const int32_t sum = dot(acc.v[side], net.out_weight) + dot(acc.v[1 - side], net.out_weight + NNUE_HIDDEN) + net.out_bias;
    // Widened before the multiplication, since a sum above about 5.3 million times 400 would not
    // fit in int32. A sum of 130560, half of QA * QB, gives 200; the division rounds toward zero.
    return (int)((int64_t)sum * NNUE_SCALE / (NNUE_QA * NNUE_QB));
}

// Walks back from the current ply to the nearest one whose accumulator still belongs to this line,
// then replays the moves from there. The returned reference points into the ring and holds until
// its slot is reused.
const NnueAccumulator& nnue_current(const Position& p, NnueRing& ring) {
    const int h = p.hply;
    // Older plies would share a slot with newer ones, and plies before the set-up position are
    // outside the usable history. At ply 200 with set-up at 0 the walk stops at 73.
    int lowest = h - (NNUE_RING - 1);
    if (lowest < p.setup_hply) lowest = p.setup_hply;
    int k = h;
    auto valid = [&](int at) {
        const NnueAccumulator& a = ring.acc[at % NNUE_RING];
        // The ply tells apart positions sharing a slot, such as 72 and 200, and the key tells
        // apart different lines at the same ply. A zero key marks an empty slot.
        return a.hply == at && a.key == key_at(p, at) && a.key != 0;
    };
    while (k >= lowest && !valid(k)) k--;
    NnueAccumulator& top = ring.acc[h % NNUE_RING];
    if (k < lowest) {
        nnue_refresh(p, top);
        // The search evaluates few interior nodes: the line's earlier plies
        // get theirs too, taken back move by move, so that the other moves
        // from them update instead of refreshing.
        const int back = h - NNUE_BACKFILL > lowest ? h - NNUE_BACKFILL : lowest;
        // Each step starts from the ply just filled, so it must run downwards. From ply 50 with no
        // nearer limit it fills 49 to 18.
        for (int j = h - 1; j >= back; j--) {
            NnueAccumulator& d = ring.acc[j % NNUE_RING];
            apply_move(p, p.history[j].move, ring.acc[(j + 1) % NNUE_RING], d, true);
            d.key = key_at(p, j);
            d.hply = j;
        }
        return top;
    }
    // Does nothing when the current ply was already valid. Every ply passed is stamped, so sibling
    // moves can start from it later.
    for (int j = k + 1; j <= h; j++) {
        NnueAccumulator& d = ring.acc[j % NNUE_RING];
        apply_move(p, p.history[j - 1].move, ring.acc[(j - 1) % NNUE_RING], d);
        d.key = key_at(p, j);
        d.hply = j;
    }
    return top;
}

// Without a ring nothing is kept between calls, so each evaluation pays for a full refresh.
int nnue_evaluate(const Position& p, NnueRing* ring) {
    if (!ring) {
        NnueAccumulator acc;
        nnue_refresh(p, acc);
        return nnue_output(acc, p.player);
    }
    return nnue_output(nnue_current(p, *ring), p.player);
}

bool nnue_apply(char* why, size_t why_size) {
    why[0] = 0;
    if (!nnue_settings.use) {
        nnue_set_active(false);
        return true;
    }
    // Compares names only: a file changed on disk under the same name is not read again.
    if (!net_loaded || strcmp(net_path, nnue_settings.eval_file) != 0) {
        const char* name = nnue_settings.eval_file;
        char beside[1024];
        // A leading slash or backslash or a drive letter makes the name absolute. Testing name[0]
        // first keeps name[1] from being read past the end of an empty name.
        const bool relative = name[0] != '/' && name[0] != '\\' && !(name[0] && name[1] == ':');
        const char* found = name;
        // The folder beside the executable is tried only when the name cannot be read as given.
        // The length test leaves room for the terminator, and if neither place has the file, the
        // error names the original one.
        if (!file_readable(name) && relative && executable_folder(beside, sizeof(beside)) &&
            strlen(beside) + strlen(name) < sizeof(beside)) {
            strcat(beside, name);
            if (file_readable(beside)) found = beside;
        }
        if (!nnue_load(found, why, why_size)) {
            // The earlier net stays in memory under its own name but is switched off, and the next
            // call tries the requested file again.
            nnue_set_active(false);
            return false;
        }
        // Known by the name it was asked for, so that asking again does not reload.
        snprintf(net_path, sizeof(net_path), "%s", name);
    }
    nnue_set_active(true);
    return true;
}
