// Numbers in command words, read and clamped the same way for both
// protocols; each protocol says in its own words what was wrong.
#pragma once

struct NumberWord {
    long long value = 0;   // the number the word begins with (0 for none), within the range
    bool whole = false;    // the word is a number and nothing else
    bool clamped = false;  // it lay outside the range (or had too many digits)
};

// A base-10 integer with an optional sign; leading zeros add no magnitude.
NumberWord read_integer(const char* text, long long lo, long long hi);
// Seconds with an optional fraction ("10", "0.5"), as milliseconds.
NumberWord read_seconds(const char* text, long long lo_ms, long long hi_ms);
