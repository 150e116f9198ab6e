// Pawn structure (cached per pawn configuration) and passed pawns.
#include "eval/pawns.h"
#include <algorithm>
#include <cstdlib>
#include "eval/eval_tables.h"
#include "eval/evaluate.h"
#include "eval/pieces.h"

namespace {

// Tuned pawn weights (mid/end) and bonus tables.
const ScorePair pawn_duo = {2, 4};
const ScorePair pawn_doubled = {8, 10};
const ScorePair pawn_isolated_open = {15, 20};
const ScorePair pawn_isolated = {10, 10};
const ScorePair pawn_backward_open = {12, 8};
const ScorePair pawn_backward = {6, 6};
const int passed_rank_bonus[8] = {0, 10, 18, 30, 60, 110, 150, 0};
const int king_proximity_bonus[8] = {0, 20, 60, 100, 140, 140, 140, 140};
const int race_bonus = 600;
const int no_race = 7;
// King distances of a passed pawn of bonus l: (reach - own king distance) * l / own
// plus the enemy king's file distance * l / enemy; against a queen or more, and less.
struct PasserKings {
    int reach, own, enemy;
};
const PasserKings passer_kings_heavy = {9, 16, 12};
const PasserKings passer_kings_light = {9, 12, 8};
const int heavy_material = 9;
// Knight against pawns: passed pawn and spread wings, one of them, neither.
struct KnightVsPawns {
    int both, one, neither, spread_files;
};
const KnightVsPawns knight_vs_pawns = {50, 25, 12, 2};

// Ranks in front of a pawn on rank r, by colour.
const uint8_t ahead_mask[2][8] = {
    {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00},
    {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F},
};

// Mean of (file + 1) over the files present, truncated.
struct PawnMassTable {
    uint8_t v[256];
    constexpr PawnMassTable() : v() {
        for (int m = 1; m < 256; m++) {
            int sum = 0, n = 0;
            for (int f = 0; f < 8; f++)
                if (m & (1 << f)) sum += f + 1, n++;
            v[m] = (uint8_t)(sum / n);
        }
    }
};
constexpr PawnMassTable pawn_mass_file;

int highest_bit(unsigned v) { return 31 - __builtin_clz(v); }
int lowest_bit(unsigned v) { return __builtin_ctz(v); }
int file_dist(int a, int b) { return std::abs(a - b); }

// One colour's view of the board: steps and codes mirrored for Black.
struct Side {
    const int* board;
    int up;
    int own_pawn, enemy_pawn;
    int sq;
    int at(int ranks, int files) const { return board[sq + ranks * up + files]; }
    int own(int ranks, int files) const { return at(ranks, files) == own_pawn; }
    int enemy(int ranks, int files) const { return at(ranks, files) == enemy_pawn; }
    bool pawn(int ranks, int files) const { return own(ranks, files) || enemy(ranks, files); }
};

int neighbours(const uint8_t files[8], int f) { return (f > 0 ? files[f - 1] : 0) | (f < 7 ? files[f + 1] : 0); }

// Backward unless it is defended as well as attacked, a neighbour can come
// up safely beside it, or it can advance safely.
bool backward(const Side& s, int rel_rank) {
    int defenders = s.own(-1, -1) + s.own(-1, 1);
    int attackers = s.enemy(1, -1) + s.enemy(1, 1);
    if (attackers < defenders) return false;
    // The neighbour two ranks behind steps up beside it: defended by the
    // pawns behind that square, attacked from two files over.
    if (rel_rank >= 3 && s.own(-2, -1) && !s.pawn(-1, -1) && s.own(-2, 0) + s.own(-2, -2) >= s.enemy(0, -2))
        return false;
    if (rel_rank >= 3 && s.own(-2, 1) && !s.pawn(-1, 1) && s.own(-2, 2) + s.own(-2, 0) >= s.enemy(0, 2))
        return false;
    if (!s.pawn(1, 0) && !s.enemy(2, -1) && !s.enemy(2, 1) && defenders < attackers) return false;
    return true;
}

// A pawn with no enemy pawn in front on its file whose path is never
// attacked by more enemy pawns than own ones defend.
bool candidate_clear(const Side& s, int rel_rank) {
    for (int k = 1; rel_rank + k <= 6; k++) {
        if (s.enemy(k + 1, -1) + s.enemy(k + 1, 1) > s.own(k - 1, -1) + s.own(k - 1, 1)) return false;
    }
    return true;
}

// Terms of one colour's pawns, in its favour; fills its two file masks.
ScorePair side_pawns(const Position& p, int side, const uint8_t own[8], const uint8_t opp[8], uint8_t& files,
                     uint8_t& passed) {
    ScorePair sc = {0, 0};
    Side s = {p.board, side == 0 ? 16 : -16, piece_code(side, PAWN), piece_code(1 - side, PAWN), 0};
    for (Bitboard bb = p.pawns_bb[side]; bb; bb &= bb - 1) {
        s.sq = first_square(bb);
        const int f = file_of(s.sq), r = rank_of(s.sq), rel = side == 0 ? r : 7 - r;
        const uint8_t ahead = ahead_mask[side][r];
        const bool file_open = !((own[f] | opp[f]) & ahead);
        files |= (uint8_t)(1 << f);
        if (own[f] & ~(1 << r)) sc.sub(pawn_doubled.mid, pawn_doubled.end);
        if (s.own(0, -1) || s.own(0, 1)) {
            sc.add(pawn_duo.mid, pawn_duo.end);
        } else if (!neighbours(own, f)) {
            const ScorePair& p = file_open ? pawn_isolated_open : pawn_isolated;
            sc.sub(p.mid, p.end);
        } else if (backward(s, rel)) {
            const ScorePair& p = file_open ? pawn_backward_open : pawn_backward;
            sc.sub(p.mid, p.end);
        }
        if (!((opp[f] | neighbours(opp, f)) & ahead)) {
            passed |= (uint8_t)(1 << f);
        } else if (file_open && candidate_clear(s, rel)) {
            sc.add(passed_rank_bonus[rel] / 3, passed_rank_bonus[rel] / 2);
        }
    }
    return sc;
}

// One colour's passed pawns, in its favour; lowers `race` to the moves an
// unstoppable pawn needs.
int side_passed(const EvalContext& ev, int side, const uint8_t own[8], int passed, int& race) {
    const Position& p = ev.pos;
    const int them = 1 - side, up = side == 0 ? 16 : -16;
    const int own_pawn = piece_code(side, PAWN);
    const int t = p.piece_material[them];
    const int king = p.king_square(side), enemy_king = p.king_square(them);
    const int promo_rank = side == 0 ? 7 : 0;
    const int* b = p.board;
    auto is_man = [](int c) { return c != EMPTY && c != GUARD; };
    int total = 0;
    for (int f = 0; f < 8; f++) {
        if (!(passed & (1 << f)) || !own[f]) continue;
        const int h = side == 0 ? highest_bit(own[f]) : lowest_bit(own[f]);
        const int rel = side == 0 ? h : 7 - h;
        const int m = sq88(h, f);
        const int l = passed_rank_bonus[rel];
        int o = (b[m - 1] == own_pawn || b[m + 1] == own_pawn) ? 2 * l : l;
        if (is_man(b[m + up])) o -= l / 2;
        if (b[m - up - 1] == own_pawn || b[m - up + 1] == own_pawn) o += l / 4;
        int dk = std::max(file_dist(file_of(king), f), std::abs(rank_of(king) - h));
        int fo = file_dist(file_of(enemy_king), f);
        const PasserKings& pk = t >= heavy_material ? passer_kings_heavy : passer_kings_light;
        o += (pk.reach - dk) * l / pk.own + fo * l / pk.enemy;
        if (t == 0) {
            int moves = 7 - rel + (p.player == them ? 1 : 0);
            for (int s = m + up; on_board(s); s += up)
                if (is_man(b[s])) moves++;
            if (rel == 1 && b[m + up] == EMPTY && b[m + 2 * up] == EMPTY) moves--;
            int defender = std::max(file_dist(file_of(enemy_king), f), std::abs(rank_of(enemy_king) - promo_rank));
            if (moves < defender && moves < race) race = moves;
            ev.ply.eval_flags |= EVAL_NO_BASE;
        }
        total += o;
    }
    return total;
}

int knight_against_pawns(const Position& p, int side, uint8_t files, uint8_t passed) {
    const int them = 1 - side;
    if (!p.pawn_count[side] || p.piece_material[them] != 3 || p.man_count[piece_code(them, KNIGHT)] != 1) return 0;
    const KnightVsPawns& k = knight_vs_pawns;
    bool spread = files && highest_bit(files) - lowest_bit(files) > k.spread_files;
    bool has_passed = passed != 0;
    if (has_passed && spread) return k.both;
    if (has_passed || spread) return k.one;
    return k.neither;
}

}  // namespace

void pawns_by_file(Bitboard pawns, uint8_t files[8]) {
    for (int f = 0; f < 8; f++) files[f] = 0;
    for (; pawns; pawns &= pawns - 1) {
        int i = __builtin_ctzll(pawns);
        files[i & 7] |= (uint8_t)(1 << (i >> 3));
    }
}

bool pawn_table_probe(int slot, uint64_t key, PawnInfo* info, uint32_t* score) {
    const PawnEntry* table = eval_tables.pawn_table[slot];
    if (!table) return false;
    const PawnEntry& e = table[pawn_index(key, eval_tables.pawn_mask + 1)];
    if (e.key != key) return false;
    *info = e.info;
    *score = e.pawn_score;
    return true;
}

void pawn_table_store(int slot, uint64_t key, const PawnInfo& info, uint32_t score) {
    PawnEntry* table = eval_tables.pawn_table[slot];
    if (!table) return;
    PawnEntry& e = table[pawn_index(key, eval_tables.pawn_mask + 1)];
    e.key = key;
    e.info = info;
    e.pawn_score = score;
}

uint32_t eval_pawns(const EvalContext& ev, bool attack_white, bool attack_black, const uint8_t own_w[8], const uint8_t own_b[8]) {
    const Position& p = ev.pos;
    PawnInfo& info = ev.work.pawn_info;
    uint32_t score;
    if (pawn_table_probe(ev.slot, p.pawn_hkey, &info, &score)) {
        // Same pawns: only the shelter depends on where the kings stand now.
        bool kings_moved = info.shelter_sq_white != (uint8_t)p.king_square(0) ||
                           info.shelter_sq_black != (uint8_t)p.king_square(1);
        if ((attack_white || attack_black) &&
            (kings_moved || (attack_white && !info.shelter_done_black) || (attack_black && !info.shelter_done_white)))
            king_shelter(ev, attack_white, attack_black, own_w, own_b);
        return score;
    }
    info = PawnInfo{};
    ScorePair white = side_pawns(p, 0, own_w, own_b, info.files_white, info.passed_white);
    ScorePair black = side_pawns(p, 1, own_b, own_w, info.files_black, info.passed_black);
    white.sub(black.mid, black.end);
    if (attack_white || attack_black) king_shelter(ev, attack_white, attack_black, own_w, own_b);
    score = pack_pair(white);
    pawn_table_store(ev.slot, p.pawn_hkey, info, score);
    return score;
}

int eval_passed(const EvalContext& ev, const uint8_t pawns_w[8], const uint8_t pawns_b[8], int file_mask) {
    const Position& p = ev.pos;
    const PawnInfo& info = ev.work.pawn_info;
    int race_white = no_race, race_black = no_race;
    int sum = side_passed(ev, 0, pawns_w, info.passed_white, race_white);
    int total = side_passed(ev, 1, pawns_b, info.passed_black, race_black);
    if (race_white < race_black) sum += race_bonus;
    else if (race_black < race_white) total += race_bonus;

    if (p.piece_material[0] == 0 || p.piece_material[1] == 0) {
        // Kings race to the pawns; the mass index counts files from 1.
        int pm = pawn_mass_file.v[file_mask & 0xFF];
        int dw = std::abs(pm - file_of(p.king_square(0)));
        int db = std::abs(pm - file_of(p.king_square(1)));
        if (db > dw) sum += king_proximity_bonus[db - dw];
        else total += king_proximity_bonus[dw - db];
    }
    sum += knight_against_pawns(p, 0, info.files_white, info.passed_white);
    total += knight_against_pawns(p, 1, info.files_black, info.passed_black);
    return sum - total;
}
