// Evaluation driver: material and draw scaling, trapped pieces, the two lazy
// exits, the evaluation hash table and the middle/end blend.
#include "eval/evaluate.h"
#include <cstdlib>
#include "board/position.h"
#include "eval/eval_tables.h"
#include "eval/nnue.h"
#include "eval/pawns.h"
#include "eval/pieces.h"

namespace {

// Phase of the full set of pieces, and the neutral draw scale (eighths).
const int full_phase = 62;
const int full_scale = 8;

// Tuned material and scaling weights.
struct MaterialWeights {
    ScorePair big_lead;         // five or more points ahead
    ScorePair lead;             // three or four points ahead
    ScorePair minor_lead;       // two more minors, or two points ahead
    ScorePair pair_unopposed;   // bishop pair against no minor at all
    ScorePair pair_no_bishop;   // bishop pair against knights only
    ScorePair pair;             // bishop pair otherwise
    int pawn_ending;            // end-game bonus for the extra pawns of a pure pawn ending
    int lone_king_base;         // pieces against a bare king: base ...
    int lone_king_step;         // ... minus this per step between the kings
};
const MaterialWeights material_weights = {
    {300, 300}, {150, 75}, {75, 75}, {80, 120}, {70, 105}, {50, 75}, 100, 500, 10,
};

// Lazy margins: the estimate must lie this far outside the window.
struct LazyMargins {
    int first;     // after material
    int second;    // after pawns, passed pawns and shelter
    int plain;     // floor for the plain (non-incremental) estimate and after a queen capture
};
const LazyMargins lazy_margins = {300, 90, 300};

constexpr int sq(char file, int rank) { return (rank - 1) * 16 + (file - 'a'); }
const int NONE = -1;

// Trapped minor pieces, squares from White's side; the pawns are the enemy's.
struct TrapRow {
    int type;
    int at;            // trapped square
    int alt;           // or this square ...
    int alt_pawn;      // ... when an enemy pawn stands here (and the penalty then grows)
    int pawn;          // enemy pawn that is always needed
    int either[2];     // one of these enemy pawns is needed
    int penalty;
    int closed_extra;  // added when alt_pawn holds an enemy pawn
};
const TrapRow trap_rows[] = {
    {BISHOP, sq('a', 7), sq('b', 8), sq('c', 7), sq('b', 6), {NONE, NONE}, 80, 40},
    {BISHOP, sq('h', 7), sq('g', 8), sq('f', 7), sq('g', 6), {NONE, NONE}, 80, 40},
    {BISHOP, sq('a', 6), NONE, NONE, sq('b', 5), {NONE, NONE}, 50, 0},
    {BISHOP, sq('h', 6), NONE, NONE, sq('g', 5), {NONE, NONE}, 50, 0},
    {KNIGHT, sq('a', 7), NONE, NONE, sq('b', 7), {sq('c', 6), sq('a', 6)}, 50, 0},
    {KNIGHT, sq('h', 7), NONE, NONE, sq('g', 7), {sq('f', 6), sq('h', 6)}, 50, 0},
    {KNIGHT, sq('a', 8), NONE, NONE, NONE, {sq('a', 7), sq('c', 7)}, 50, 0},
    {KNIGHT, sq('h', 8), NONE, NONE, NONE, {sq('h', 7), sq('g', 7)}, 50, 0},
};

// A rook shut in by its own uncastled king; middle game only.
struct RookTrap {
    int king[2];
    int rook[3];
};
const RookTrap rook_traps[] = {
    {{sq('f', 1), sq('g', 1)}, {sq('h', 1), sq('h', 2), sq('g', 1)}},
    {{sq('c', 1), sq('b', 1)}, {sq('a', 1), sq('a', 2), sq('b', 1)}},
};
const int rook_trap_penalty = 90;

bool dark_square(int s) { return ((file_of(s) + rank_of(s)) & 1) == 0; }

// A bare rook pawn (with at most a bishop of the wrong colour) that the
// defending king holds at the corner: `side` cannot win.
bool rook_pawn_draw(const Position& p, int side) {
    const int them = 1 - side;
    const Bitboard pawns = p.pawns_bb[side];
    if (!pawns) return false;
    int edge;
    if (!(pawns & ~FILE_A_BB)) edge = 0;
    else if (!(pawns & ~FILE_H_BB)) edge = 7;
    else return false;
    const int neighbour = edge == 0 ? 1 : 6;
    const int front_rank = side == 0 ? (63 - __builtin_clzll(pawns)) >> 3 : __builtin_ctzll(pawns) >> 3;
    const int corner = sq88(side == 0 ? 7 : 0, edge);
    if (p.man_count[piece_code(side, BISHOP)]) {
        int b = p.piece_list[piece_code(side, BISHOP)]->square;
        if (dark_square(b) == dark_square(corner)) return false;
    }
    const int k = p.king_square(them);
    const bool beyond = side == 0 ? rank_of(k) > front_rank : rank_of(k) < front_rank;
    if (!(distance(k, corner) < 2 || (file_of(k) == neighbour && beyond))) return false;
    // An enemy pawn on the neighbouring file ahead can still be won.
    const int step = side == 0 ? 1 : -1, last = side == 0 ? 6 : 1;
    for (int r = front_rank; r * step <= last * step; r += step)
        if (p.board[sq88(r, neighbour)] == piece_code(them, PAWN)) return false;
    return true;
}

// The pair's worth depends on what minors the opponent keeps.
void bishop_pair(const Position& p, int side, ScorePair acc[2]) {
    const MaterialWeights& mw = material_weights;
    const int them = 1 - side;
    if (p.man_count[piece_code(side, BISHOP)] >= 2) {
        if (p.man_count[piece_code(them, BISHOP)] == 0 && p.man_count[piece_code(them, KNIGHT)] == 0)
            acc[side].add(mw.pair_unopposed.mid, mw.pair_unopposed.end);
        else if (p.man_count[piece_code(them, BISHOP)] == 0)
            acc[side].add(mw.pair_no_bishop.mid, mw.pair_no_bishop.end);
        else
            acc[side].add(mw.pair.mid, mw.pair.end);
    }
}

}  // namespace

ScorePair trapped_pieces(const Position& p, int side) {
    const int flip = side == 0 ? 0 : 0x70;
    auto own = [&](int type, int s) { return p.board[s ^ flip] == piece_code(side, type); };
    auto enemy_pawn = [&](int s) { return s != NONE && p.board[s ^ flip] == piece_code(1 - side, PAWN); };
    ScorePair pen = {0, 0};
    for (const TrapRow& t : trap_rows) {
        bool closed = enemy_pawn(t.alt_pawn);
        bool there = own(t.type, t.at) || (t.alt != NONE && closed && own(t.type, t.alt));
        if (!there) continue;
        if (t.pawn != NONE && !enemy_pawn(t.pawn)) continue;
        if (t.either[0] != NONE && !enemy_pawn(t.either[0]) && !enemy_pawn(t.either[1])) continue;
        int v = t.penalty + (closed ? t.closed_extra : 0);
        pen.add(v, v);
    }
    for (const RookTrap& t : rook_traps) {
        if (!own(KING, t.king[0]) && !own(KING, t.king[1])) continue;
        if (own(ROOK, t.rook[0]) || own(ROOK, t.rook[1]) || own(ROOK, t.rook[2])) pen.add(rook_trap_penalty, 0);
    }
    return pen;
}

void material_eval(const Position& p, ScorePair& white, ScorePair& black, int& scale_white, int& scale_black) {
    const MaterialWeights& mw = material_weights;
    ScorePair acc[2] = {p.psq_sum[0], p.psq_sum[1]};
    int scale[2] = {scale_white, scale_black};
    const int* pm = p.piece_material;
    const int* pawns = p.pawn_count;
    auto count = [&](int side, int type) { return p.man_count[piece_code(side, type)]; };

    // 1. material imbalance
    const int d = pm[0] - pm[1];
    if (d >= 5) acc[0].add(mw.big_lead.mid, mw.big_lead.end);
    else if (d <= -5) acc[1].add(mw.big_lead.mid, mw.big_lead.end);
    else if (d >= 3) acc[0].add(mw.lead.mid, mw.lead.end);
    else if (d <= -3) acc[1].add(mw.lead.mid, mw.lead.end);
    else {
        int m = count(0, BISHOP) + count(0, KNIGHT) - count(1, BISHOP) - count(1, KNIGHT);
        if (m >= 2) acc[0].add(mw.minor_lead.mid, mw.minor_lead.end);
        else if (m <= -2) acc[1].add(mw.minor_lead.mid, mw.minor_lead.end);
        else if (d == 2) acc[0].add(mw.minor_lead.mid, mw.minor_lead.end);
        else if (d == -2) acc[1].add(mw.minor_lead.mid, mw.minor_lead.end);
    }
    // 2. bishop pair
    bishop_pair(p, 0, acc);
    bishop_pair(p, 1, acc);
    // 3. pure pawn ending
    if (pm[0] + pm[1] == 0) {
        if (pawns[0] > pawns[1]) acc[0].add(0, mw.pawn_ending);
        else if (pawns[1] > pawns[0]) acc[1].add(0, mw.pawn_ending);
    }
    // 4. pieces against a bare king: drive the kings together
    for (int side = 0; side < 2; side++) {
        int them = 1 - side;
        if (pm[them] == 0 && pawns[them] == 0 && pm[side] > 4)
            acc[side].add(0, mw.lone_king_base - mw.lone_king_step * distance(p.king_square(0), p.king_square(1)));
    }
    // 5. no pawn and too little to mate
    for (int side = 0; side < 2; side++)
        if (pawns[side] == 0 && (pm[side] < 4 || (pm[side] == 6 && count(side, KNIGHT) == 2))) scale[side] = 0;
    // 6. rook pawn held at the corner
    for (int side = 0; side < 2; side++)
        if ((pm[side] == 0 || (pm[side] == 3 && count(side, BISHOP) == 1)) && rook_pawn_draw(p, side)) scale[side] = 0;
    // 7. no pawn and a small lead
    for (int side = 0; side < 2; side++) {
        int them = 1 - side;
        if (pawns[side] == 0 && pm[them] <= pm[side] && pm[side] - pm[them] < 4)
            scale[side] /= (count(side, BISHOP) == 2 && count(them, KNIGHT) == 1) ? 2 : 8;
    }
    // 8. a single pawn and no lead
    for (int side = 0; side < 2; side++) {
        int them = 1 - side;
        if (pawns[side] == 1 && pm[side] <= pm[them]) {
            bool hopeless = pm[side] == 3 || (pm[side] == 6 && count(side, KNIGHT) == 2) || pm[them] - pm[side] > 2;
            scale[side] /= hopeless ? 8 : 4;
        }
    }
    // 9. opposite-coloured bishops
    if (pm[0] + pm[1] <= 16 && pm[0] == pm[1] && count(0, BISHOP) == 1 && count(1, BISHOP) == 1 &&
        std::abs(pawns[0] - pawns[1]) <= 2 &&
        dark_square(p.piece_list[WBISHOP]->square) != dark_square(p.piece_list[BBISHOP]->square)) {
        bool bare = pm[0] + pm[1] == 6;
        for (int side = 0; side < 2; side++)
            if (pawns[side] >= pawns[1 - side]) scale[side] = bare ? scale[side] / 2 : scale[side] * 3 / 4;
    }
    white = acc[0];
    black = acc[1];
    scale_white = scale[0];
    scale_black = scale[1];
}

int eval_blend(int us, const ScorePair& white, const ScorePair& black, int phase, int scale_white, int scale_black) {
    const ScorePair& a = us == 0 ? white : black;
    const ScorePair& b = us == 0 ? black : white;
    int d_mid = a.mid - b.mid, d_end = a.end - b.end;
    int s = ((full_phase - phase) * d_end + phase * d_mid) / full_phase;
    int scale_us = us == 0 ? scale_white : scale_black;
    int scale_them = us == 0 ? scale_black : scale_white;
    s *= s > 0 ? scale_us : scale_them;
    return s / full_scale;
}

bool eval_table_probe(int slot, uint64_t key, int* white_score, int* white_lazy, int* stored_flags) {
    const EvalEntry* table = eval_tables.eval_table[slot];
    if (!table) return false;
    const EvalEntry& e = table[(uint32_t)key & eval_tables.eval_mask];
    if (e.key != key) return false;
    *white_score = e.white_score;
    *white_lazy = e.white_lazy;
    *stored_flags = e.stored_flags;
    return true;
}

void eval_table_store(int slot, uint64_t key, int white_score, int white_lazy, int stored_flags) {
    EvalEntry* table = eval_tables.eval_table[slot];
    if (!table) return;
    EvalEntry& e = table[(uint32_t)key & eval_tables.eval_mask];
    e.key = key;
    e.white_score = (int16_t)white_score;
    e.white_lazy = (int16_t)white_lazy;
    e.stored_flags = (uint16_t)stored_flags;
    e.unused = 0;
}

namespace {

struct EvalState {
    ScorePair acc[2];
    int scale[2];
    int phase;
};

// Records the blend as lazy_score; true when the caller must stop, with
// eval_score holding the answer.
bool lazy_test(const EvalContext& ev, int mode, int margin, const EvalState& st) {
    const Position& p = ev.pos;
    EvalPly& e = ev.ply;
    e.lazy_score = eval_blend(p.player, st.acc[0], st.acc[1], st.phase, st.scale[0], st.scale[1]);
    if (mode == EVAL_FULL) return false;
    bool stop = false;
    const EvalPly* prev = ev.prev;
    // History entries below setup_hply belong to an earlier game: they do not exist here.
    bool incremental = p.hply - 2 >= p.setup_hply && p.history[p.hply - 1].checks == 0 && p.history[p.hply - 2].checks == 0 &&
                       prev && !(prev->eval_flags & EVAL_NO_BASE);
    if (incremental) {
        // The previous ply's positional part, seen from this side.
        int est = e.lazy_score + prev->lazy_score - prev->eval_score;
        if (mode == EVAL_ESTIMATE) {
            e.eval_score = est;
            stop = true;
        } else {
            int captured = move_captured(p.history[p.hply - 1].move);
            int m = (captured == WQUEEN || captured == BQUEEN) && margin < lazy_margins.plain ? lazy_margins.plain : margin;
            if (est - m > e.beta || est + m < e.alpha) {
                e.eval_score = est;
                stop = true;
            }
        }
    }
    if (!stop) {
        e.eval_score = e.lazy_score;
        if (mode == EVAL_ESTIMATE) {
            stop = true;
        } else {
            int m = margin > lazy_margins.plain ? margin : lazy_margins.plain;
            stop = e.lazy_score - m > e.beta || e.lazy_score + m < e.alpha;
        }
    }
    if (stop) {
        ev.work.lazy_count++;
        e.eval_flags |= EVAL_NO_BASE;
    }
    return stop;
}

}  // namespace

int evaluate(const EvalContext& ev, int mode) {
    const Position& p = ev.pos;
    EvalPly& e = ev.ply;
    // The learned evaluation: no lazy exit, and neither the evaluation table
    // nor the next ply's estimate takes its score for a hand-written one.
    if (nnue_active) {
        e.eval_flags = EVAL_NO_BASE;
        e.eval_score = e.lazy_score = nnue_evaluate(p, ev.work.nnue_ring);
        ev.work.eval_count++;
        return e.eval_score;
    }
    EvalState st;
    st.scale[0] = st.scale[1] = full_scale;
    st.phase = p.piece_material[0] + p.piece_material[1];
    e.eval_flags = 0;

    material_eval(p, st.acc[0], st.acc[1], st.scale[0], st.scale[1]);
    for (int side = 0; side < 2; side++) {
        ScorePair pen = trapped_pieces(p, side);
        st.acc[side].sub(pen.mid, pen.end);
    }
    if (lazy_test(ev, mode, lazy_margins.first, st)) return e.eval_score;

    int white_score, white_lazy, flags;
    if (eval_table_probe(ev.slot, p.hkey, &white_score, &white_lazy, &flags)) {
        ev.work.eval_count++;
        int sign = p.player == 0 ? 1 : -1;
        e.eval_score = sign * white_score;
        e.lazy_score = sign * white_lazy;
        e.eval_flags = (uint16_t)flags;
        return e.eval_score;
    }

    const bool attack_white = p.man_count[WQUEEN] > 0 && p.piece_material[0] >= 10;
    const bool attack_black = p.man_count[BQUEEN] > 0 && p.piece_material[1] >= 10;
    uint8_t files_w[8], files_b[8];
    pawns_by_file(p.pawns_bb[0], files_w);
    pawns_by_file(p.pawns_bb[1], files_b);

    uint32_t pawn_score = eval_pawns(ev, attack_white, attack_black, files_w, files_b);
    ScorePair pawns = unpack_pair(pawn_score);
    st.acc[0].add(pawns.mid, pawns.end);

    const PawnInfo& info = ev.work.pawn_info;
    if (info.passed_white | info.passed_black) {
        int passed = eval_passed(ev, files_w, files_b, info.files_white | info.files_black);
        st.acc[0].add(3 * passed / 4, passed);  // three quarters in the middle game
    }
    if (attack_black) st.acc[1].add(info.shelter_white, 0);
    if (attack_white) st.acc[0].add(info.shelter_black, 0);

    if (lazy_test(ev, mode, lazy_margins.second, st)) return e.eval_score;

    eval_pieces(ev, attack_white, attack_black, st.acc[0], st.acc[1]);
    ev.work.eval_count++;

    e.eval_score = eval_blend(p.player, st.acc[0], st.acc[1], st.phase, st.scale[0], st.scale[1]);
    int sign = p.player == 0 ? 1 : -1;
    // The pawn race counts the side to move, which the key leaves out: such
    // a score is right for this side only and is not kept for the other.
    if (!(e.eval_flags & EVAL_NO_BASE)) eval_table_store(ev.slot, p.hkey, sign * e.eval_score, sign * e.lazy_score, e.eval_flags);
    return e.eval_score;
}
