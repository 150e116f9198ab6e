// The bitbase library on arbitrary arguments. The library and a few small
// endings (krk kqk kpk and what they need) are built into FUZZ_EGBB_DIR.
// Byte 0 chooses the mode: now and then a load from fuzzed path bytes
// (through the library, or through the engine's loader); the rest of the
// input is probes, each of 9 ints, small or raw.
#include <dlfcn.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "eval/bitbase.h"
#include "fuzz_common.h"

#ifndef FUZZ_EGBB_DIR
#error FUZZ_EGBB_DIR must name the folder of endprobe64.so and the endings
#endif

namespace {
typedef int (*ProbeFn)(int, int, int, int, int, int, int, int, int);
typedef void (*LoadFn)(char*, int, int);
ProbeFn probe;
LoadFn load;
const int UNKNOWN = 99999;
// Each load keeps its table set for good; this bounds what a process keeps.
const int MAX_FUZZED_LOADS = 20000;
int fuzzed_loads = 0;

void load_real() {
    char dir[] = FUZZ_EGBB_DIR;
    load(dir, 0, 1);
}

// 99999, 0, or 20000 - 40 d for a mate in d plies (d odd) and its negation
// for being mated after d plies (d even).
bool answer_form_ok(int v) {
    if (v == UNKNOWN || v == 0) return true;
    int a = v < 0 ? -v : v;
    if (a > 20000 || (20000 - a) % 40 != 0) return false;
    int d = (20000 - a) / 40;
    return v > 0 ? (d & 1) == 1 : (d & 1) == 0;
}

int flip_code(int c) {
    if (c >= 2 && c <= 6) return c + 6;
    if (c >= 8 && c <= 12) return c - 6;
    return c;
}

void fail_args(const char* what, const int* a, int v, int w) {
    char buf[200];
    snprintf(buf, sizeof(buf), "probe(%d, %d, %d, %d, %d, %d, %d, %d, %d) = %d, other form %d", a[0], a[1], a[2], a[3],
             a[4], a[5], a[6], a[7], a[8], v, w);
    fuzz::fail(what, buf);
}

int call(const int* a) { return probe(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]); }

// Holds for any set of loaded files: each form is served by the same file.
void check_probe(const int* a) {
    const int v = call(a);
    if (!answer_form_ok(v)) fail_args("answer outside the documented forms", a, v, v);
    if (a[0] != 0 && a[0] != 1 && v != UNKNOWN) fail_args("answer for a bad player", a, v, v);
    // Colours exchanged and the board turned over: the same answer.
    int f[9] = {a[0] ^ 1, a[2] ^ 56, a[1] ^ 56, flip_code(a[3]), a[4] ^ 56, flip_code(a[5]), a[6] ^ 56,
                flip_code(a[7]), a[8] ^ 56};
    if (a[0] != 0 && a[0] != 1) f[0] = a[0];
    int w = call(f);
    if (w != v) fail_args("colour flip changes the answer", a, v, w);
    // Files mirrored: the same answer (castling does not apply).
    int m[9] = {a[0], a[1] ^ 7, a[2] ^ 7, a[3], a[4] ^ 7, a[5], a[6] ^ 7, a[7], a[8] ^ 7};
    w = call(m);
    if (w != v) fail_args("file mirror changes the answer", a, v, w);
    // The men in another order: the same answer.
    int p[9] = {a[0], a[1], a[2], a[7], a[8], a[3], a[4], a[5], a[6]};
    w = call(p);
    if (w != v) fail_args("order of the men changes the answer", a, v, w);
}

// Path bytes up to a bound; a leading '@' stands for the real folder.
std::string fuzzed_path(const uint8_t*& p, size_t& left) {
    size_t n = left ? p[0] : 0;
    if (left) p++, left--;
    if (n > left) n = left;
    std::string s((const char*)p, n);
    p += n;
    left -= n;
    s = s.c_str();  // as C text: up to a zero byte
    if (!s.empty() && s[0] == '@') s = FUZZ_EGBB_DIR + s.substr(1);
    return s;
}

int read_int(const uint8_t*& p, size_t& left) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && left; i++, left--) v |= (uint32_t)*p++ << (8 * i);
    return (int32_t)v;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    const std::string lib = std::string(FUZZ_EGBB_DIR) + "/endprobe64.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    if (!h) fuzz::fail("dlopen", dlerror());
    probe = (ProbeFn)dlsym(h, "probe_egbb_5men");
    load = (LoadFn)dlsym(h, "load_egbb_5men");
    if (!probe || !load) fuzz::fail("dlsym", lib.c_str());
    load_real();
    // krk must be there: white to move, Rh1 mates.
    if (probe(0, 17, 0, 3, 63, 0, 0, 0, 0) != 19960) fuzz::fail("krk not loaded", FUZZ_EGBB_DIR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    bool fuzzed_load = false;
    if ((mode & 0x1F) == 0x1F && fuzzed_loads < MAX_FUZZED_LOADS) {
        fuzzed_loads++;
        std::string path = fuzzed_path(p, left);
        int cache = read_int(p, left);
        int type = read_int(p, left);
        if (mode & 0x40) {
            // The engine's loader: its path handling, then the library's.
            BitbaseSettings settings;
            snprintf(settings.egbb_path, sizeof(settings.egbb_path), "%s", path.c_str());
            settings.egbb_cache_size = cache;
            settings.egbb_load_type = type;
            char why[400];
            load_bitbases(settings, why, sizeof(why));
        } else {
            std::vector<char> buf(path.begin(), path.end());
            buf.push_back(0);
            load(mode & 0x80 ? nullptr : buf.data(), cache, type);
        }
        fuzzed_load = true;
    }
    const bool raw = mode & 0x20;
    for (int k = 0; k < 16; k++) {
        int a[9];
        if (raw) {
            if (left < 36) break;
            for (int& x : a) x = read_int(p, left);
        } else {
            if (left < 9) break;
            for (int& x : a) x = (int8_t)*p++;
            left -= 9;
        }
        check_probe(a);
    }
    if (fuzzed_load) load_real();
    return 0;
}
