#include "book/book_format.h"
#include <climits>

namespace {
void put_le(unsigned char* p, uint64_t v, int n) {
    for (int i = 0; i < n; i++) p[i] = (unsigned char)(v >> (8 * i));
}

uint64_t get_le(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint64_t)p[i] << (8 * i);
    return v;
}
}  // namespace

uint64_t read_int(int n, FILE* f) {
    if (n > 8) n = 8;
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
        int c = fgetc(f);
        // Past the end (a file changed under us) reads as zero, never as EOF bits.
        if (c == EOF) c = 0;
        v |= (uint64_t)c << (8 * i);
    }
    return v;
}

BookEntry read_entry(int i, FILE* f) {
    BookEntry e = {0, 0, 0, 0, 0};
    long long offset = HEADER_BYTES + (long long)ENTRY_BYTES * i;
    if (i < 0 || offset > LONG_MAX || fseek(f, (long)offset, SEEK_SET) != 0) return e;
    unsigned char b[ENTRY_BYTES] = {0};  // bytes past the end stay zero
    if (fread(b, 1, ENTRY_BYTES, f) == 0) return e;
    return decode_entry(b);
}

bool read_book_header(FILE* f, const char* name, const char* effect, int* w, int* b, Printer say) {
    *w = *b = 0;
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    if (length < HEADER_BYTES || fseek(f, 0, SEEK_SET) != 0) {
        say("Error (book file %s has no header): %s\n", name, effect);
        return false;
    }
    int wc = (int32_t)(uint32_t)read_int(4, f);
    int bc = (int32_t)(uint32_t)read_int(4, f);
    if (wc < 0 || bc < 0) {
        say("Error (book file %s has negative position counts %d %d): %s\n", name, wc, bc, effect);
        return false;
    }
    // A truncated file keeps its white section in front: cut from the end.
    long long room = (length - HEADER_BYTES) / ENTRY_BYTES;
    if ((long long)wc + bc > room) {
        int wn = wc > room ? (int)room : wc;
        int bn = bc > room - wn ? (int)(room - wn) : bc;
        say("Error (book file %s holds %lld entries, its header counts %d %d): using %d %d\n", name, room, wc, bc, wn,
            bn);
        wc = wn;
        bc = bn;
    }
    *w = wc;
    *b = bc;
    return true;
}

BookEntry decode_entry(const unsigned char* b) {
    return BookEntry{get_le(b, 8), (uint16_t)get_le(b + 8, 2), (uint16_t)get_le(b + 10, 2), (uint16_t)get_le(b + 12, 2),
                     (uint16_t)get_le(b + 14, 2)};
}

bool write_entry(FILE* f, const BookEntry& e) {
    unsigned char b[ENTRY_BYTES];
    put_le(b, e.key, 8);
    put_le(b + 8, e.wins, 2);
    put_le(b + 10, e.losses, 2);
    put_le(b + 12, e.draws, 2);
    put_le(b + 14, e.learn, 2);
    return fwrite(b, 1, ENTRY_BYTES, f) == ENTRY_BYTES;
}

bool write_header(FILE* f, int w_count, int b_count) {
    unsigned char b[HEADER_BYTES];
    put_le(b, (uint32_t)w_count, 4);
    put_le(b + 4, (uint32_t)b_count, 4);
    return fwrite(b, 1, HEADER_BYTES, f) == HEADER_BYTES;
}
