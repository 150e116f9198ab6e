#include "frontend/numbers.h"
#include <cstdlib>

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past the sign and the leading zeros (one digit stays).
const char* digits_of(const char* p) {
    if (*p == '+' || *p == '-') p++;
    while (p[0] == '0' && is_digit(p[1])) p++;
    return p;
}

NumberWord within(long double v, long long lo, long long hi, bool whole) {
    NumberWord n;
    n.whole = whole;
    if (v < lo || v > hi) {
        n.clamped = true;
        n.value = v < lo ? lo : hi;
    } else {
        n.value = (long long)v;
    }
    return n;
}
}  // namespace

NumberWord read_integer(const char* text, long long lo, long long hi) {
    if (!text) return within(0, lo, hi, false);
    const bool negative = *text == '-';
    const char* p = digits_of(text);
    const char* start = p;
    long double v = 0;
    for (; is_digit(*p); p++) v = v * 10 + (*p - '0');  // exact up to 2^64, far beyond any range
    if (negative) v = -v;
    return within(v, lo, hi, p != start && !*p);
}

NumberWord read_seconds(const char* text, long long lo_ms, long long hi_ms) {
    if (!text) return within(0, lo_ms, hi_ms, false);
    const bool negative = *text == '-';
    const char* p = digits_of(text);
    const char* start = p;
    // at most 40 digits and a point: a longer number is out of every range
    char number[48];
    size_t n = 0;
    bool point = false, too_long = false;
    for (; is_digit(*p) || (*p == '.' && !point); p++) {
        point = point || *p == '.';
        if (n + 1 < sizeof(number)) number[n++] = *p;
        else if (!point) too_long = true;
    }
    number[n] = 0;
    long double ms = too_long ? 1e30L : strtold(number, nullptr) * 1000.0L;
    if (negative) ms = -ms;
    NumberWord w = within(ms, lo_ms, hi_ms, p != start && !*p);
    if (!w.clamped) w.value = (long long)(ms + 0.5L);
    return w;
}
