// A plain 8x8 board with its own move generator, written apart from core.hpp
// so that the checking tools do not share the generator's move code. Pieces
// use the engine's codes: 1-6 white K Q R B N P, 7-12 black k q r b n p.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ref {

enum { EMPTY = 0, KING = 1, QUEEN = 2, ROOK = 3, BISHOP = 4, KNIGHT = 5, PAWN = 6 };

inline int kind(int code) { return code > 6 ? code - 6 : code; }
inline int colour(int code) { return code > 6 ? 1 : 0; }
inline int make(int kind, int colour) { return kind + 6 * colour; }
inline bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

struct Pos {
    signed char sq[64] = {};
    int stm = 0;
    int ep = -1;  // square a pawn may capture en passant, or -1
};

const int ORTH[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
const int DIAG[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
const int JUMP[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
const int AROUND[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Is square s attacked by a man of colour `by`? Looks outward from s.
inline bool attacked(const Pos& p, int s, int by) {
    const int f = s & 7, r = s >> 3;
    for (const auto& d : AROUND) {
        int ff = f + d[0], rr = r + d[1];
        if (on_board(ff, rr) && p.sq[rr * 8 + ff] == make(KING, by)) return true;
    }
    for (const auto& d : JUMP) {
        int ff = f + d[0], rr = r + d[1];
        if (on_board(ff, rr) && p.sq[rr * 8 + ff] == make(KNIGHT, by)) return true;
    }
    int pr = by == 0 ? r - 1 : r + 1;  // a pawn attacking s stands one rank behind it
    for (int df = -1; df <= 1; df += 2)
        if (on_board(f + df, pr) && p.sq[pr * 8 + f + df] == make(PAWN, by)) return true;
    for (int line = 0; line < 2; line++)
        for (const auto& d : line ? DIAG : ORTH)
            for (int ff = f + d[0], rr = r + d[1]; on_board(ff, rr); ff += d[0], rr += d[1]) {
                int c = p.sq[rr * 8 + ff];
                if (c == EMPTY) continue;
                if (colour(c) == by && (kind(c) == QUEEN || kind(c) == (line ? BISHOP : ROOK))) return true;
                break;
            }
    return false;
}

// Calls f(square, code) for each occupied square, skipping empty ranks whole.
template <class F>
void for_each_man(const Pos& p, F&& f) {
    for (int r = 0; r < 8; r++) {
        uint64_t row;
        std::memcpy(&row, p.sq + 8 * r, 8);
        if (!row) continue;
        for (int s = 8 * r; s < 8 * r + 8; s++)
            if (p.sq[s] != EMPTY) f(s, int(p.sq[s]));
    }
}

inline int king_square(const Pos& p, int side) {
    int at = -1;
    for_each_man(p, [&](int s, int c) { if (c == make(KING, side)) at = s; });
    return at;
}

inline bool in_check(const Pos& p, int side) { return attacked(p, king_square(p, side), side ^ 1); }

inline int count_men(const Pos& p) {
    int n = 0;
    for (int c : p.sq) n += c != EMPTY;
    return n;
}

// One king each, kings apart, no pawn on the first or last rank, and the side
// that has just moved not left in check.
inline bool legal(const Pos& p) {
    int kings[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        int c = p.sq[s];
        if (c == EMPTY) continue;
        if (kind(c) == KING) kings[colour(c)]++;
        if (kind(c) == PAWN && ((s >> 3) == 0 || (s >> 3) == 7)) return false;
    }
    if (kings[0] != 1 || kings[1] != 1) return false;
    int wk = king_square(p, 0), bk = king_square(p, 1);
    if (std::abs((wk & 7) - (bk & 7)) <= 1 && std::abs((wk >> 3) - (bk >> 3)) <= 1) return false;
    return !in_check(p, p.stm ^ 1);
}

// Positions after each legal move; no castling.
inline void successors(const Pos& p, std::vector<Pos>& out) {
    out.clear();
    const int us = p.stm, king = king_square(p, us);
    auto add = [&](int from, int to, int piece, int captured_sq, int ep = -1) {
        Pos n = p;
        n.ep = ep;
        if (captured_sq >= 0) n.sq[captured_sq] = EMPTY;
        n.sq[from] = EMPTY;
        n.sq[to] = (signed char)piece;
        if (attacked(n, kind(piece) == KING ? to : king, us ^ 1)) return;
        n.stm = us ^ 1;
        out.push_back(n);
    };
    auto free_or_enemy = [&](int s) { return p.sq[s] == EMPTY || colour(p.sq[s]) != us; };
    for_each_man(p, [&](int s, int c) {
        if (colour(c) != us) return;
        const int f = s & 7, r = s >> 3, k = kind(c);
        if (k == KING || k == KNIGHT) {
            for (const auto& d : k == KING ? AROUND : JUMP) {
                int ff = f + d[0], rr = r + d[1], t = rr * 8 + ff;
                if (on_board(ff, rr) && free_or_enemy(t) && kind(p.sq[t]) != KING) add(s, t, c, -1);
            }
        } else if (k == PAWN) {
            int dir = us == 0 ? 1 : -1, last = us == 0 ? 7 : 0;
            auto pawn_move = [&](int t, int captured_sq) {
                if ((t >> 3) != last) return add(s, t, c, captured_sq);
                for (int promo = QUEEN; promo <= KNIGHT; promo++) add(s, t, make(promo, us), captured_sq);
            };
            int t = s + 8 * dir;
            if (p.sq[t] == EMPTY) {
                pawn_move(t, -1);
                if (r == (us == 0 ? 1 : 6) && p.sq[t + 8 * dir] == EMPTY) add(s, t + 8 * dir, c, -1, t);
            }
            for (int df = -1; df <= 1; df += 2) {
                if (!on_board(f + df, r + dir)) continue;
                int x = (r + dir) * 8 + f + df;
                if (p.sq[x] != EMPTY && colour(p.sq[x]) != us && kind(p.sq[x]) != KING) pawn_move(x, -1);
                else if (x == p.ep && p.sq[x] == EMPTY) add(s, x, c, r * 8 + f + df);
            }
        } else {
            for (int line = 0; line < 2; line++) {
                if ((line == 0 && k == BISHOP) || (line == 1 && k == ROOK)) continue;
                for (const auto& d : line ? DIAG : ORTH)
                    for (int ff = f + d[0], rr = r + d[1]; on_board(ff, rr); ff += d[0], rr += d[1]) {
                        int t = rr * 8 + ff;
                        if (p.sq[t] != EMPTY) {
                            if (colour(p.sq[t]) != us && kind(p.sq[t]) != KING) add(s, t, c, -1);
                            break;
                        }
                        add(s, t, c, -1);
                    }
            }
        }
    });
}

// Reads the board, side and en-passant fields of a FEN or EPD line.
inline bool parse_fen(const char* text, Pos& p) {
    p = Pos();
    int f = 0, r = 7;
    const char* s = text;
    for (; *s && *s != ' '; s++) {
        if (*s == '/') { r--; f = 0; continue; }
        if (*s >= '1' && *s <= '8') { f += *s - '0'; continue; }
        const char* k = std::strchr("KQRBNPkqrbnp", *s);
        if (!k || f > 7 || r < 0) return false;
        p.sq[r * 8 + f++] = (signed char)(k - "KQRBNPkqrbnp" + 1);
    }
    if (r != 0 || *s != ' ') return false;
    s++;
    if (*s != 'w' && *s != 'b') return false;
    p.stm = *s == 'b';
    s++;
    while (*s == ' ') s++;
    while (*s && *s != ' ') s++;  // castling field
    while (*s == ' ') s++;
    if (s[0] >= 'a' && s[0] <= 'h' && s[1] >= '1' && s[1] <= '8') p.ep = (s[1] - '1') * 8 + (s[0] - 'a');
    return true;
}

inline std::string to_fen(const Pos& p) {
    std::string out;
    for (int r = 7; r >= 0; r--) {
        int gap = 0;
        for (int f = 0; f < 8; f++) {
            int c = p.sq[r * 8 + f];
            if (c == EMPTY) { gap++; continue; }
            if (gap) out += char('0' + gap);
            gap = 0;
            out += "_KQRBNPkqrbnp"[c];
        }
        if (gap) out += char('0' + gap);
        if (r) out += '/';
    }
    out += p.stm ? " b" : " w";
    return out;
}

// Probes with the men in the engine's order: white pawns, knights, bishops,
// rooks, queens, then the same for Black; 99999 beyond five men.
using ProbeFn = int (*)(int, int, int, int, int, int, int, int, int);

inline int probe(ProbeFn fn, const Pos& p) {
    static const int rank_of_code[13] = {0, 0, 4, 3, 2, 1, 0, 0, 9, 8, 7, 6, 5};
    int pieces[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, n = 0, kings[2] = {-1, -1};
    bool many = false;
    for_each_man(p, [&](int s, int c) {
        if (kind(c) == KING) { kings[colour(c)] = s; return; }
        if (n == 3) { many = true; return; }
        int i = n++;
        for (; i > 0 && rank_of_code[pieces[i - 1]] > rank_of_code[c]; i--) {
            pieces[i] = pieces[i - 1];
            squares[i] = squares[i - 1];
        }
        pieces[i] = c;
        squares[i] = s;
    });
    if (many) return 99999;
    return fn(p.stm, kings[0], kings[1], pieces[0], squares[0], pieces[1], squares[1], pieces[2], squares[2]);
}

// A legal capture en passant is open to the side to move.
inline bool ep_capture_open(const Pos& p, std::vector<Pos>& next) {
    if (p.ep < 0) return false;
    successors(p, next);
    for (const Pos& n : next) {
        int changed = 0;
        for (int s = 0; s < 64; s++) changed += n.sq[s] != p.sq[s];
        if (changed == 3) return true;  // no other move changes three squares
    }
    return false;
}

// Score of the position with its en-passant right, which the probe cannot
// see: where the capture is open, the best over the moves one ply ahead.
inline int score(ProbeFn fn, const Pos& p) {
    std::vector<Pos> next;
    if (!ep_capture_open(p, next)) return probe(fn, p);
    int best = -30000;
    for (const Pos& n : next) {
        int v = probe(fn, n);
        if (v == 99999) return v;
        int mine = v > 0 ? -(v - 40) : v < 0 ? -(v + 40) : 0;  // one ply further from the mate
        if (mine > best) best = mine;
    }
    return best;
}

// Colours swapped and the board turned top to bottom: the same game value.
inline Pos colour_flip(const Pos& p) {
    Pos n;
    for (int s = 0; s < 64; s++) {
        int c = p.sq[s];
        n.sq[s ^ 56] = (signed char)(c == EMPTY ? EMPTY : make(kind(c), colour(c) ^ 1));
    }
    n.stm = p.stm ^ 1;
    n.ep = p.ep < 0 ? -1 : p.ep ^ 56;
    return n;
}

// Board symmetry x: bit 0 mirrors files, bit 1 ranks, bit 2 swaps them.
inline Pos transform(const Pos& p, int x) {
    Pos n;
    n.stm = p.stm;
    for (int s = 0; s < 64; s++) {
        int f = s & 7, r = s >> 3;
        if (x & 1) f = 7 - f;
        if (x & 2) r = 7 - r;
        int t = x & 4 ? f * 8 + r : r * 8 + f;
        n.sq[t] = p.sq[s];
    }
    return n;
}

// Score convention: mate after d plies is +-(20000 - 40 d).
inline bool decode_score(int v, int& plies) {
    if (v == 0 || v == 99999) return false;
    int m = v > 0 ? 20000 - v : 20000 + v;
    if (m < 0 || m % 40) return false;
    plies = m / 40;
    return (plies & 1) == (v > 0);  // the winner moves last
}

}  // namespace ref
