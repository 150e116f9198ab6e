// Piece terms (mobility, outposts, seventh rank, rook files) and king safety.
#include "eval/pieces.h"
#include <algorithm>
#include <cstdlib>
#include "board/tables.h"
#include "eval/evaluate.h"

namespace {

// Tuned piece and king-safety tables. Squares and ranks are from White's
// side; Black reads them mirrored.
const int knight_outpost[64] = {
    0, 0, 0,  0,  0,  0, 0, 0,  //
    0, 0, 0,  0,  0,  0, 0, 0,  //
    0, 0, 0,  0,  0,  0, 0, 0,  //
    0, 0, 8,  10, 10, 8, 0, 0,  // rank 4
    0, 0, 8,  16, 16, 8, 0, 0,  // rank 5
    0, 0, 8,  16, 16, 8, 0, 0,  // rank 6
    0, 0, 0,  0,  0,  0, 0, 0,  //
    0, 0, 0,  0,  0,  0, 0, 0,  //
};
const int tropism[8] = {0, 5, 15, 10, 5, 0, 0, 0};
const int queen_tropism[8] = {0, 0, 20, 20, 15, 5, 0, 0};
const int rook_file_tropism[8] = {25, 25, 10, 5, 0, 0, 0, 0};
const int seventh_rank_bonus[18] = {0, 0, 40, 20, 70, 100, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
const int open_file_bonus[13] = {0, 10, 20, 30, 50, 60, 70, 90, 100, 110, 130, 140, 150};
const int king_rank_danger[8] = {0, 1, 2, 3, 3, 3, 3, 3};
const int king_file_danger[8] = {2, 1, 3, 4, 4, 2, 0, 1};
const int shelter_hole_danger[8] = {0, 1, 4, 6, 4, 6, 7, 7};
// Shelter states of a file: own pawn on the second, third, fourth rank, none.
enum { SECOND, THIRD, FOURTH, NO_PAWN };
const int shelter_points[4][4] = {  // [near file][middle file]
    {6, 3, 2, 1},
    {5, 0, -1, -2},
    {5, -1, -2, -3},
    {4, -2, -3, -4},
};
const int edge_points[4] = {3, 2, 1, 0};
const int shelter_unit = -10;
const int storm_unit = 8;
const int open_king_file = 20;
const int open_side_file = 10;
const int heavy_attack = 17;
// King attack: weight unit, and the divisor when a single piece attacks.
const int attack_unit = 15;
const int lone_attacker_div = 4;

// Per-piece weights: mobility slope and offset, zone weight per square.
struct PieceWeights {
    int mobility, offset, zone;
};
const PieceWeights knight_w = {4, -16, 1};
const PieceWeights bishop_w = {5, -30, 1};
const PieceWeights rook_w = {3, -21, 2};
const PieceWeights queen_w = {1, -13, 4};
const int rook_seventh = 2;
const int queen_seventh = 3;
const ScorePair rook_behind_passer = {10, 20};

Bitboard file_bb(int f) { return FILE_A_BB << f; }
Bitboard rank_bb(int r) { return RANK_1_BB << (8 * r); }
Bitboard side_files_bb(int f) { return (f > 0 ? file_bb(f - 1) : 0) | (f < 7 ? file_bb(f + 1) : 0); }
// Ranks in front of rank r as seen by `side`.
Bitboard ahead_bb(int side, int r) {
    if (side == 0) return r == 7 ? 0 : ~0ULL << (8 * (r + 1));
    return (1ULL << (8 * r)) - 1;
}

Bitboard pawn_attacks(int side, Bitboard pawns) {
    if (side == 0) return ((pawns & ~FILE_A_BB) << 7) | ((pawns & ~FILE_H_BB) << 9);
    return ((pawns & ~FILE_H_BB) >> 7) | ((pawns & ~FILE_A_BB) >> 9);
}

// Nearest own pawn of a file in front of the king: SECOND, THIRD, FOURTH or NO_PAWN.
int shelter_state(uint8_t own_file, int side) {
    for (int k = 1; k <= 3; k++)
        if (own_file & (1 << (side == 0 ? k : 7 - k))) return k - 1;
    return NO_PAWN;
}

// Shelter, storm and open files of `side`'s king; writes its PawnInfo bytes.
void shelter_of(const EvalContext& ev, int side, const uint8_t own[8], const uint8_t enemy[8]) {
    const Position& p = ev.pos;
    const int k = p.king_square(side), other = p.king_square(1 - side);
    const int kf = file_of(k), kr = rank_of(k), rel = side == 0 ? kr : 7 - kr;
    int danger = popcount(king_attacks[to64(k)] & pawn_attacks(1 - side, p.pawns_bb[1 - side]));
    int value = 0, holes = 0;
    if (kf <= 2 || kf >= 5) {
        const int near = kf <= 2 ? 2 : 5, middle = kf <= 2 ? 1 : 6, edge = kf <= 2 ? 0 : 7;
        int n = shelter_state(own[near], side), m = shelter_state(own[middle], side), e = shelter_state(own[edge], side);
        value = shelter_unit * (shelter_points[n][m] + edge_points[e]);
        holes = (n == NO_PAWN) | (m == NO_PAWN) << 1 | (e == NO_PAWN) << 2;
    }
    if (std::abs(kf - file_of(other)) > 2) {
        // Enemy pawns marching on the king count the ranks they came, until
        // they stand next to its rank.
        const int king_from_enemy = 7 - rel;
        int storm = 0;
        for (int f = std::max(kf - 1, 0); f <= std::min(kf + 1, 7); f++) {
            if (!enemy[f]) continue;
            int r = side == 1 ? 31 - __builtin_clz(enemy[f]) : __builtin_ctz(enemy[f]);
            int advance = side == 1 ? r : 7 - r;
            if (advance < king_from_enemy - 1) storm += advance;
        }
        value += storm_unit * storm;
    }
    if (!(own[kf] | enemy[kf])) value += open_king_file;
    if (kf > 0 && !(own[kf - 1] | enemy[kf - 1])) value += open_side_file;
    if (kf < 7 && !(own[kf + 1] | enemy[kf + 1])) value += open_side_file;
    danger += king_rank_danger[rel] + king_file_danger[kf] + shelter_hole_danger[holes];

    // Stored in a signed byte: a bare king under a full storm wraps.
    PawnInfo& info = ev.work.pawn_info;
    if (side == 0) {
        info.shelter_white = (int8_t)value;
        info.danger_white = (uint8_t)danger;
        info.shelter_done_white = 1;
    } else {
        info.shelter_black = (int8_t)value;
        info.danger_black = (uint8_t)danger;
        info.shelter_done_black = 1;
    }
}

// Attack on the enemy king gathered while scoring one side's pieces.
struct AttackTally {
    int weight = 0, attackers = 0, sum = 0, seventh = 0, open = 0;
};

struct SideContext {
    const Position& p;
    const PawnInfo& info;
    int side;
    bool attack;
    Bitboard mobility, occupancy, zone;
    int enemy_king;
    ScorePair& acc;
    AttackTally& t;

    // Mobility and king-zone share of one piece.
    void piece(int q, Bitboard attacks, const PieceWeights& pw, const int* trop) {
        int n = popcount(attacks & mobility);
        acc.add(pw.mobility * n + pw.offset, pw.mobility * n + pw.offset);
        if (!attack) return;
        t.sum += trop[distance(q, enemy_king)];
        int k = popcount(attacks & zone);
        if (k > 0) {
            t.weight += pw.zone * k;
            t.attackers++;
        }
    }
    // On the seventh with the enemy king behind it or enemy pawns on it.
    bool on_seventh(int q) const {
        const int seventh = side == 0 ? 6 : 1, eighth = side == 0 ? 7 : 0;
        return rank_of(q) == seventh &&
               (rank_of(enemy_king) == eighth || (p.pawns_bb[1 - side] & rank_bb(seventh)));
    }
};

void knight_outposts(SideContext& c, int q) {
    const Position& p = c.p;
    const int side = c.side;
    int o = knight_outpost[to64(side == 0 ? q : q ^ 0x70)];
    if (o == 0) return;
    const Bitboard enemy_pawns = p.pawns_bb[1 - side], ahead = ahead_bb(side, rank_of(q));
    if (enemy_pawns & ahead & side_files_bb(file_of(q))) return;
    const int own_pawn = piece_code(side, PAWN), back = side == 0 ? -16 : 16;
    int protectors = (p.board[q + back - 1] == own_pawn) + (p.board[q + back + 1] == own_pawn);
    int bonus;
    if (enemy_pawns & ahead & file_bb(file_of(q))) bonus = protectors ? 2 * o : o;
    else bonus = o * (1 + protectors);
    c.acc.add(bonus, bonus / 2);
}

void rook_files(SideContext& c, int q) {
    const Position& p = c.p;
    const int f = file_of(q), r = rank_of(q);
    const Bitboard own = p.pawns_bb[c.side] & file_bb(f), enemy = p.pawns_bb[1 - c.side] & file_bb(f);
    const int trop = rook_file_tropism[std::abs(f - file_of(c.enemy_king))];
    if (!own && !enemy) {
        c.t.open += 2;
        c.t.sum += trop;
    } else if (!own) {
        c.t.open += 1;
        c.t.sum += trop;
    } else if (!enemy) {
        c.t.sum += trop / 2;
    }
    // Behind a passed pawn of either colour.
    const Bitboard white = p.pawns_bb[0] & file_bb(f), black = p.pawns_bb[1] & file_bb(f);
    if ((c.info.passed_white & (1 << f)) && white && r < (63 - __builtin_clzll(white)) >> 3)
        c.acc.add(rook_behind_passer.mid, rook_behind_passer.end);
    if ((c.info.passed_black & (1 << f)) && black && r > __builtin_ctzll(black) >> 3)
        c.acc.add(rook_behind_passer.mid, rook_behind_passer.end);
}

void side_pieces(SideContext& c) {
    const Position& p = c.p;
    const int s = c.side;
    for (const ListNode* n = p.piece_list[piece_code(s, KNIGHT)]; n; n = n->next) {
        int q = n->square;
        c.piece(q, knight_attacks[to64(q)], knight_w, tropism);
        knight_outposts(c, q);
    }
    for (const ListNode* n = p.piece_list[piece_code(s, BISHOP)]; n; n = n->next) {
        int q = n->square;
        c.piece(q, bishop_attacks(to64(q), c.occupancy), bishop_w, tropism);
    }
    for (const ListNode* n = p.piece_list[piece_code(s, ROOK)]; n; n = n->next) {
        int q = n->square;
        c.piece(q, rook_attacks(to64(q), c.occupancy), rook_w, tropism);
        if (c.on_seventh(q)) c.t.seventh += rook_seventh;
        rook_files(c, q);
    }
    for (const ListNode* n = p.piece_list[piece_code(s, QUEEN)]; n; n = n->next) {
        int q = n->square;
        c.piece(q, queen_attacks(to64(q), c.occupancy), queen_w, queen_tropism);
        if (c.on_seventh(q)) c.t.seventh += queen_seventh;
    }
    int seventh = std::min(c.t.seventh, 17), open = std::min(c.t.open, 12);
    c.acc.add(seventh_rank_bonus[seventh] + open_file_bonus[open], seventh_rank_bonus[seventh] + open_file_bonus[open]);
}

// The attack gathered in `t` against the enemy king (danger count `danger`),
// added to the attacker's middle game; sets the heavy-attack bit `flag`.
void king_attack(const EvalContext& ev, const AttackTally& t, int danger, uint16_t flag, ScorePair& acc) {
    int weight = t.weight + danger;
    if (weight > heavy_attack) ev.ply.eval_flags |= flag;
    if (t.attackers == 0) return;
    int64_t base = (int64_t)attack_unit * weight + t.sum;
    if (t.attackers == 1) {
        acc.add((int)(base / lone_attacker_div), 0);
    } else {
        int64_t e = (int64_t)1 << std::min(t.attackers - 1, 30);
        acc.add((int)(base * (e - 1) / e), 0);
    }
}

}  // namespace

void king_shelter(const EvalContext& ev, bool attack_white, bool attack_black, const uint8_t pawns_w[8], const uint8_t pawns_b[8]) {
    if (attack_white) shelter_of(ev, 1, pawns_b, pawns_w);
    if (attack_black) shelter_of(ev, 0, pawns_w, pawns_b);
    ev.work.pawn_info.shelter_sq_white = (uint8_t)ev.pos.king_square(0);
    ev.work.pawn_info.shelter_sq_black = (uint8_t)ev.pos.king_square(1);
}

void eval_pieces(const EvalContext& ev, bool attack_white, bool attack_black, ScorePair& white, ScorePair& black) {
    const Position& p = ev.pos;
    const PawnInfo& info = ev.work.pawn_info;
    const Bitboard white_men = p.pieces_bb[0] | p.pawns_bb[0], black_men = p.pieces_bb[1] | p.pawns_bb[1];
    const Bitboard occupancy = white_men | black_men;
    const int wk = p.king_square(0), bk = p.king_square(1);
    const Bitboard black_zone = king_attacks[to64(bk)] | (king_attacks[to64(bk)] >> 8);
    const Bitboard white_zone = king_attacks[to64(wk)] | (king_attacks[to64(wk)] << 8);
    AttackTally tw, tb;
    SideContext cw = {p, info, 0, attack_white, ~white_men, occupancy, black_zone, bk, white, tw};
    SideContext cb = {p, info, 1, attack_black, ~black_men, occupancy, white_zone, wk, black, tb};
    side_pieces(cw);
    side_pieces(cb);
    if (attack_black) king_attack(ev, tb, info.danger_white, EVAL_WHITE_KING_DANGER, black);
    if (attack_white) king_attack(ev, tw, info.danger_black, EVAL_BLACK_KING_DANGER, white);
}
