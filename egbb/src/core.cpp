#include "core.hpp"

namespace egbb {

const char FILE_MAGIC[8] = {'Q', 'E', 'G', 'B', 'D', 'T', 'M', FILE_VERSION};

namespace {

bool in_triangle(int s) { return file_of(s) <= 3 && rank_of(s) <= file_of(s); }

// Material of one table: sorted men types per colour, strongest first.
struct Material {
    int nw, nb;
    int w[2], b[2];
};

int material_key(const Material& m) {
    int w0 = m.nw > 0 ? m.w[0] : NO_TYPE, w1 = m.nw > 1 ? m.w[1] : NO_TYPE;
    int b0 = m.nb > 0 ? m.b[0] : NO_TYPE, b1 = m.nb > 1 ? m.b[1] : NO_TYPE;
    return ((w0 * 6 + w1) * 6 + b0) * 6 + b1;
}

void sort2(int* v, int n) {
    if (n == 2 && v[1] < v[0]) { int t = v[0]; v[0] = v[1]; v[1] = t; }
}

// Puts the stronger set on the white side; true when colours were swapped.
bool canonical(Material& m) {
    sort2(m.w, m.nw);
    sort2(m.b, m.nb);
    bool swap = m.nb > m.nw;
    if (m.nb == m.nw)
        for (int i = 0; i < m.nw; i++)
            if (m.w[i] != m.b[i]) { swap = m.b[i] < m.w[i]; break; }
    if (swap) {
        Material s = m;
        m.nw = s.nb; m.nb = s.nw;
        for (int i = 0; i < 2; i++) { m.w[i] = s.b[i]; m.b[i] = s.w[i]; }
    }
    return swap;
}

}  // namespace

Core::Core() {
    static const int kd[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    static const int nd[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    auto on = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    // the object has static storage, so everything not set below starts at zero
    for (int s = 0; s < 64; s++) {
        int f = file_of(s), r = rank_of(s);
        for (int d = 0; d < 8; d++) {
            if (on(f + kd[d][0], r + kd[d][1])) king_att[s] |= bit((r + kd[d][1]) * 8 + f + kd[d][0]);
            if (on(f + nd[d][0], r + nd[d][1])) knight_att[s] |= bit((r + nd[d][1]) * 8 + f + nd[d][0]);
            int len = 0, ff = f + kd[d][0], rr = r + kd[d][1];
            uint64_t passed = 0;
            for (; on(ff, rr); ff += kd[d][0], rr += kd[d][1]) {
                int t = rr * 8 + ff;
                ray[s][d][len++] = int8_t(t);
                line[s][t] = d < 4 ? 1 : 2;
                between[s][t] = passed;
                passed |= bit(t);
            }
            ray[s][d][len] = -1;
        }
        for (int df = -1; df <= 1; df += 2) {
            if (on(f + df, r + 1)) pawn_att[WHITE][s] |= bit((r + 1) * 8 + f + df);
            if (on(f + df, r - 1)) pawn_att[BLACK][s] |= bit((r - 1) * 8 + f + df);
        }
        for (int x = 0; x < 8; x++) {
            int tf = x & 1 ? 7 - f : f, tr = x & 2 ? 7 - r : r;
            xf[x][s] = int8_t(x & 4 ? tf * 8 + tr : tr * 8 + tf);
        }
    }
    for (int s = 0; s < 64; s++)
        for (int x = 7; x >= 0; x--)
            if (in_triangle(xf[x][s])) tri_xf[s] = int8_t(x);

    for (int kind = 0; kind < 2; kind++) {
        int n = 0;
        for (int w = 0; w < 64; w++)
            for (int b = 0; b < 64; b++) {
                bool ok = w != b && !(king_att[w] >> b & 1);
                if (kind == 0) ok = ok && in_triangle(w) && (!on_diagonal(w) || rank_of(b) <= file_of(b));
                else ok = ok && file_of(w) <= 3;
                kp_index[kind][w][b] = int16_t(ok ? n : -1);
                if (ok) { kp_king[kind][n][0] = int8_t(w); kp_king[kind][n][1] = int8_t(b); n++; }
            }
        nkp[kind] = n;
    }
    for (int hi = 0, p = 0; hi < 64; hi++) {
        tri[hi] = uint32_t(hi * (hi - 1) / 2);
        for (int lo = 0; lo < hi; lo++, p++) { pair_lo[p] = uint16_t(lo); pair_hi[p] = uint16_t(hi); }
    }

    // Every material with one or two men besides the kings, in canonical form.
    for (int i = 0; i < 1296; i++) table_by_key[i] = -1;
    int nt = 0;
    auto add = [&](const Material& m) {
        TableInfo& t = tables[nt];
        int len = 0;
        t.name[len++] = 'k';
        for (int i = 0; i < m.nw; i++) t.name[len++] = "qrbnp"[m.w[i]];
        t.name[len++] = 'k';
        for (int i = 0; i < m.nb; i++) t.name[len++] = "qrbnp"[m.b[i]];
        t.n = m.nw + m.nb;
        for (int i = 0; i < t.n; i++) {
            t.type[i] = i < m.nw ? m.w[i] : m.b[i - m.nw];
            t.colour[i] = i < m.nw ? WHITE : BLACK;
            t.range[i] = t.type[i] == PAWN ? 48 : 64;
            t.pawns = t.pawns || t.type[i] == PAWN;
        }
        t.same = t.n == 2 && t.type[0] == t.type[1] && t.colour[0] == t.colour[1];
        uint32_t men = t.range[0];
        if (t.n == 2) men = t.same ? t.range[0] * (t.range[0] - 1) / 2 : t.range[0] * t.range[1];
        t.size = uint32_t(nkp[t.pawns]) * men;
        table_by_key[material_key(m)] = int16_t(nt++);
    };
    for (int a = 0; a < 5; a++) add(Material{1, 0, {a, 0}, {0, 0}});
    for (int a = 0; a < 5; a++)
        for (int b = a; b < 5; b++) {
            add(Material{2, 0, {a, b}, {0, 0}});
            add(Material{1, 1, {a, 0}, {b, 0}});
        }

    // Dependencies: every material one capture and/or one promotion away.
    for (int i = 0; i < nt; i++) {
        TableInfo& t = tables[i];
        auto dep = [&](Material m) {
            canonical(m);
            if (m.nw + m.nb == 0) return;
            int d = table_by_key[material_key(m)];
            for (int j = 0; j < t.ndeps; j++)
                if (t.deps[j] == d) return;
            t.deps[t.ndeps++] = d;
        };
        auto men_of = [&](Material& m, int skip) {
            m = Material{0, 0, {0, 0}, {0, 0}};
            for (int j = 0; j < t.n; j++) {
                if (j == skip) continue;
                if (t.colour[j] == WHITE) m.w[m.nw++] = t.type[j]; else m.b[m.nb++] = t.type[j];
            }
        };
        for (int victim = -1; victim < t.n; victim++) {
            Material m;
            men_of(m, victim);
            if (victim >= 0) dep(m);
            // a pawn of either colour promotes (possibly capturing the victim)
            for (int c = 0; c < 2; c++) {
                int* v = c == WHITE ? m.w : m.b;
                int cnt = c == WHITE ? m.nw : m.nb;
                for (int j = 0; j < cnt; j++) {
                    if (v[j] != PAWN) continue;
                    for (int p = QUEEN; p <= KNIGHT; p++) {
                        Material q = m;
                        (c == WHITE ? q.w : q.b)[j] = p;
                        dep(q);
                    }
                }
            }
        }
    }
}

const Core core;

bool board_valid(const Board& b) {
    if (b.stm < 0 || b.stm > 1 || b.n < 0 || b.n > 3) return false;
    uint64_t occ = 0;
    for (int s : b.king) {
        if (s < 0 || s > 63 || (occ & bit(s))) return false;
        occ |= bit(s);
    }
    for (int i = 0; i < b.n; i++) {
        int s = b.sq[i];
        if (s < 0 || s > 63 || (occ & bit(s))) return false;
        if (b.type[i] < QUEEN || b.type[i] > PAWN || b.colour[i] < 0 || b.colour[i] > 1) return false;
        if (b.type[i] == PAWN && (rank_of(s) == 0 || rank_of(s) == 7)) return false;
        occ |= bit(s);
    }
    if (core.king_att[b.king[0]] >> b.king[1] & 1) return false;
    return !attacked(b, b.king[b.stm ^ 1], b.stm, occ);
}

int normalize(const Board& in, Board& out) {
    if (in.n < 1 || in.n > 2) return NONE;
    Material m{0, 0, {0, 0}, {0, 0}};
    for (int i = 0; i < in.n; i++) {
        if (in.colour[i] == WHITE) m.w[m.nw++] = in.type[i]; else m.b[m.nb++] = in.type[i];
    }
    bool swap = canonical(m);
    out = in;
    if (swap) {
        out.stm ^= 1;
        out.king[0] = in.king[1] ^ 56;
        out.king[1] = in.king[0] ^ 56;
        for (int i = 0; i < in.n; i++) {
            out.colour[i] ^= 1;
            out.sq[i] ^= 56;
        }
    }
    // table order: white before black, stronger before weaker
    if (out.n == 2 && (out.colour[1] < out.colour[0] ||
                       (out.colour[1] == out.colour[0] && out.type[1] < out.type[0]))) {
        Board t = out;
        out.type[0] = t.type[1]; out.colour[0] = t.colour[1]; out.sq[0] = t.sq[1];
        out.type[1] = t.type[0]; out.colour[1] = t.colour[0]; out.sq[1] = t.sq[0];
    }
    return core.table_by_key[material_key(m)];
}

bool decode(const TableInfo& t, uint32_t idx, int stm, Board& b) {
    uint32_t kp, r0, r1 = 0;
    if (t.n == 1) {
        kp = idx / t.range[0];
        r0 = idx % t.range[0];
    } else if (t.same) {
        uint32_t pairs = t.range[0] * (t.range[0] - 1) / 2;
        kp = idx / pairs;
        uint32_t p = idx % pairs;
        r0 = core.pair_lo[p];
        r1 = core.pair_hi[p];
    } else {
        kp = idx / (t.range[0] * t.range[1]);
        uint32_t rest = idx % (t.range[0] * t.range[1]);
        r0 = rest / t.range[1];
        r1 = rest % t.range[1];
    }
    b.stm = stm;
    b.king[0] = core.kp_king[t.pawns][kp][0];
    b.king[1] = core.kp_king[t.pawns][kp][1];
    b.n = t.n;
    uint32_t r[2] = {r0, r1};
    uint64_t occ = bit(b.king[0]) | bit(b.king[1]);
    for (int i = 0; i < t.n; i++) {
        b.type[i] = t.type[i];
        b.colour[i] = t.colour[i];
        b.sq[i] = int(r[i]) + (t.type[i] == PAWN ? 8 : 0);
        if (occ & bit(b.sq[i])) return false;
        occ |= bit(b.sq[i]);
    }
    return true;
}

bool locate(const Board& b, int& table, size_t& at) {
    Board nb;
    table = normalize(b, nb);
    if (table < 0) return false;
    const TableInfo& t = core.tables[table];
    uint32_t i = index_of(t, nb);
    if (i == NO_INDEX) return false;
    at = size_t(nb.stm) * t.size + i;
    return true;
}

uint8_t lookup(const Board& b, const uint8_t* const* tabs) {
    if (b.n == 0) return 0;
    int id;
    size_t at;
    if (!locate(b, id, at) || !tabs[id]) return ILLEGAL;
    return tabs[id][at];
}

int score_of(uint8_t v) {
    if (v == ILLEGAL) return 99999;
    if (v == 0) return 0;
    int d = v - 1;
    return d & 1 ? 20000 - 40 * d : -(20000 - 40 * d);
}

}  // namespace egbb
