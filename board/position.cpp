#include "board/position.h"
#include <cstdio>
#include <cstring>
#include "board/psq_table.h"

const char* const start_fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {
// Move numbers above this are counted from 1 so that the game keeps room in the history.
const int MAX_FULL_MOVE = 300;
// Attack test on a plain board array, used before the position is accepted.
bool square_attacked_on(const int* b, int colour, int sq) {
    for (int s = 0; s < 128; s++) {
        if (!on_board(s) || b[s] == EMPTY || piece_colour(b[s]) != colour) continue;
        int c = b[s];
        int flags = line_flags(sq - s);
        if (!(flags & attack_flag[c])) continue;
        int t = piece_type[c];
        if (t == KING || t == KNIGHT || t == PAWN) return true;
        int step = line_step(sq - s);
        int x = s + step;
        while (x != sq && b[x] == EMPTY) x += step;
        if (x == sq) return true;
    }
    return false;
}

// The corners: where a castling rook stands when its right is absent.
void set_standard_rooks(int* rook) {
    rook[castle_index(0, KING_SIDE)] = back_rank_square(0, 7);
    rook[castle_index(0, QUEEN_SIDE)] = back_rank_square(0, 0);
    rook[castle_index(1, KING_SIDE)] = back_rank_square(1, 7);
    rook[castle_index(1, QUEEN_SIDE)] = back_rank_square(1, 0);
}

// The castling field: K and Q (k and q) name the outermost rook on that
// wing of the king, a file letter (A-H white, a-h black) the rook on that
// file of the back rank. A right whose king is not on the back rank or
// whose rook is missing is dropped; the first letter of a wing holds.
void read_castling(const char*& p, const int* b, int* rights, int* rook) {
    for (; *p && *p != ' '; p++) {
        const char c = *p;
        const int side = (c >= 'a' && c <= 'z') ? 1 : 0;
        const char u = side ? (char)(c - 'a' + 'A') : c;
        const int own_king = piece_code(side, KING), own_rook = piece_code(side, ROOK);
        int king = -1;
        for (int f = 0; f < 8; f++)
            if (b[back_rank_square(side, f)] == own_king) king = back_rank_square(side, f);
        if (king < 0) continue;
        int wing, sq = -1;
        if (u == 'K' || u == 'Q') {
            wing = u == 'K' ? KING_SIDE : QUEEN_SIDE;
            const int step = wing == KING_SIDE ? -1 : 1;
            for (int s = back_rank_square(side, wing == KING_SIDE ? 7 : 0); s != king; s += step)
                if (b[s] == own_rook) {
                    sq = s;
                    break;
                }
        } else if (u >= 'A' && u <= 'H') {
            sq = back_rank_square(side, u - 'A');
            if (b[sq] != own_rook) continue;
            wing = sq > king ? KING_SIDE : QUEEN_SIDE;
        } else {
            continue;
        }
        if (sq < 0 || (*rights & castle_right(side, wing))) continue;
        *rights |= castle_right(side, wing);
        rook[castle_index(side, wing)] = sq;
    }
}
}  // namespace

Position::Position() : Position(ZeroedMemory{}) { memset(history, 0, sizeof(history)); }

Position::Position(ZeroedMemory) {
    board = board_storage + 48;
    for (int i = 0; i < 225; i++) board_storage[i] = GUARD;
    for (int s = 0; s < 128; s++) {
        if (on_board(s)) board[s] = EMPTY;
        node_storage[s] = ListNode{s, nullptr, nullptr};
        square_node[s] = &node_storage[s];
    }
    for (auto& p : piece_list) p = nullptr;
    set_standard_rooks(castle_rook);
    memset(castle_lost, 0, sizeof(castle_lost));
    player = 0;
    opponent = 1;
    castle = epsquare = fifty = 0;
    hply = setup_hply = ply = split_ply = 0;
}

void Position::set_start() { set_fen(start_fen); }

namespace {
// A side may not hold more men than a game can produce: at most 16, at most
// 8 pawns, and no more promoted pieces than missing pawns. This keeps every
// legal position within the move lists' bound.
const char* impossible_material(const int* b) {
    static const int initial[7] = {0, 1, 1, 2, 2, 2, 8};
    for (int side = 0; side < 2; side++) {
        int count[7] = {0, 0, 0, 0, 0, 0, 0}, men = 0;
        for (int s = 0; s < 128; s++)
            if (on_board(s) && b[s] != EMPTY && piece_colour(b[s]) == side) {
                count[piece_type[b[s]]]++;
                men++;
            }
        if (men > 16) return "more than 16 men of one side";
        if (count[PAWN] > 8) return "more than 8 pawns of one side";
        int promoted = 0;
        for (int t = QUEEN; t <= KNIGHT; t++)
            if (count[t] > initial[t]) promoted += count[t] - initial[t];
        if (promoted > 8 - count[PAWN]) return "more promoted pieces than missing pawns";
    }
    return nullptr;
}

// Exactly eight ranks of exactly eight squares, separated by '/', then a space.
const char* read_placement(const char*& p, int* b) {
    for (int r = 7; r >= 0; r--) {
        int f = 0;
        for (;;) {
            char c = *p;
            if (c == 0) return "placement ends early";
            if (c == '/' || c == ' ') break;
            p++;
            const char* l = strchr(piece_letters, c);
            if (c >= '1' && c <= '8') {
                f += c - '0';
            } else if (l && c != 'Z') {
                if (f < 8) b[r * 16 + f] = (int)(l - piece_letters);
                f++;
            } else {
                return "unknown character in the placement";
            }
            if (f > 8) return "more than eight files in a rank";
        }
        if (f < 8) return "fewer than eight files in a rank";
        if (r > 0 && *p != '/') return "fewer than eight ranks";
        if (r == 0 && *p != ' ') return *p == '/' ? "more than eight ranks" : "no side to move";
        p++;
    }
    return nullptr;
}
}  // namespace

bool Position::set_fen(const char* text, SetupNote* note) {
    SetupNote local;
    if (!note) note = &local;
    *note = SetupNote();
    const char** error = &note->error;
    // Parse into a scratch board first: a rejected text leaves the position as it was.
    int b[128];
    for (int s = 0; s < 128; s++) b[s] = EMPTY;
    const char* p = text;
    if ((*error = read_placement(p, b)) != nullptr) return false;
    int kings[2] = {0, 0};
    for (int s = 0; s < 128; s++) {
        if (!on_board(s)) continue;
        if (b[s] == WKING) kings[0]++;
        if (b[s] == BKING) kings[1]++;
        if ((b[s] == WPAWN || b[s] == BPAWN) && (rank_of(s) == 0 || rank_of(s) == 7)) {
            *error = "pawn on the first or last rank";
            return false;
        }
    }
    if (kings[0] != 1 || kings[1] != 1) {
        *error = "each side needs one king";
        return false;
    }
    if ((*error = impossible_material(b)) != nullptr) return false;
    if (!*p || !strchr("WwBb", *p) || (p[1] != 0 && p[1] != ' ')) {
        *error = "side to move is not w or b";
        return false;
    }
    const int new_player = (*p == 'B' || *p == 'b') ? 1 : 0;
    p++;
    if (*p) p++;
    int new_castle = 0;
    int new_rook[4];
    set_standard_rooks(new_rook);
    if (*p == '-') p++;
    else read_castling(p, b, &new_castle, new_rook);
    int new_ep = 0;
    if (*p) p++;
    if (*p == '-') {
        p++;
    } else if (*p) {
        const char* fl = strchr("abcdefgh", *p);
        const char* rk = p[1] ? strchr("12345678", p[1]) : nullptr;
        if (fl && rk && *p && p[1]) {
            new_ep = (int)(fl - "abcdefgh") + 16 * (int)(rk - "12345678");
            p += 2;
        } else {
            // Not a square: no en-passant square.
            while (*p && *p != ' ') p++;
        }
    }
    int new_fifty = 0, full_move = 1;
    if (*p == ' ') {
        int a, c;
        int n = sscanf(p + 1, "%d %d", &a, &c);
        if (n >= 1) new_fifty = a;
        if (n >= 2) full_move = c;
    }
    if (new_fifty < 0) new_fifty = 0;
    if (new_fifty > 200) new_fifty = 200;
    if (full_move < 1) full_move = 1;
    if (full_move > MAX_FULL_MOVE) {
        note->dropped_move_number = full_move;
        full_move = 1;
    }
    // An en-passant square needs the pawn that just passed it.
    if (new_ep) {
        int want_rank = new_player == 0 ? 5 : 2;
        int pawn_sq = new_ep - pawn_dir[new_player];
        int their_pawn = new_player == 0 ? BPAWN : WPAWN;
        if (rank_of(new_ep) != want_rank || b[pawn_sq] != their_pawn || b[new_ep] != EMPTY) new_ep = 0;
    }

    // The side not to move may not be in check: the search would capture a king.
    int their_king = -1;
    for (int s = 0; s < 128; s++)
        if (on_board(s) && b[s] == piece_code(1 - new_player, KING)) their_king = s;
    if (square_attacked_on(b, new_player, their_king)) {
        *error = "the side not to move is in check";
        return false;
    }

    for (int s = 0; s < 128; s++) if (on_board(s)) board[s] = b[s];
    player = new_player;
    opponent = 1 - player;
    castle = new_castle;
    for (int i = 0; i < 4; i++) castle_rook[i] = new_rook[i];
    epsquare = new_ep;
    fifty = new_fifty;
    hply = 2 * (full_move - 1) + player;
    recompute();
    return true;
}

void Position::recompute() {
    ply = 0;
    psq_sum[0] = psq_sum[1] = ScorePair{0, 0};
    pawn_count[0] = pawn_count[1] = 0;
    piece_material[0] = piece_material[1] = 0;
    for (auto& c : man_count) c = 0;
    all_man_count = 0;
    pieces_bb[0] = pieces_bb[1] = pawns_bb[0] = pawns_bb[1] = 0;
    hkey = pawn_hkey = 0;
    for (auto& p : piece_list) p = nullptr;
    for (int s = 0; s < 120; s++) {
        if (!on_board(s)) continue;
        ListNode* node = square_node[s];
        node->square = s;
        node->prev = node->next = nullptr;
        int c = board[s];
        if (c == EMPTY) continue;
        int colour = piece_colour(c);
        list_push_front(c, node);
        hkey ^= piece_key[c][to64(s)];
        if (piece_type[c] == PAWN) {
            pawn_hkey ^= piece_key[c][to64(s)];
            pawn_count[colour]++;
            pawns_bb[colour] |= square_mask[s];
        } else {
            piece_material[colour] += material_value[c];
            pieces_bb[colour] |= square_mask[s];
        }
        psq_sum[colour].add(pcsq[c][s], pcsq[c][s + 8]);
        man_count[c]++;
        all_man_count++;
    }
    if (epsquare) hkey ^= ep_key[epsquare & 7];
    hkey ^= castle_key[castle];
    set_castle_lost();
    setup_hply = hply;
}

void Position::set_castle_lost() {
    memset(castle_lost, 0, sizeof(castle_lost));
    for (int side = 0; side < 2; side++)
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; wing++) {
            const int right = castle_right(side, wing);
            if (!(castle & right)) continue;
            castle_lost[castle_rook[castle_index(side, wing)]] |= (uint8_t)right;
            castle_lost[king_square(side)] |= (uint8_t)right;
        }
}

bool Position::standard_castling() const {
    for (int side = 0; side < 2; side++) {
        if (!(castle & (castle_right(side, KING_SIDE) | castle_right(side, QUEEN_SIDE)))) continue;
        if (king_square(side) != back_rank_square(side, 4)) return false;
        if ((castle & castle_right(side, KING_SIDE)) &&
            castle_rook[castle_index(side, KING_SIDE)] != back_rank_square(side, 7))
            return false;
        if ((castle & castle_right(side, QUEEN_SIDE)) &&
            castle_rook[castle_index(side, QUEEN_SIDE)] != back_rank_square(side, 0))
            return false;
    }
    return true;
}

// The position, lists and history of another position; the list nodes stay
// this position's own. History entries keep the other position's list links,
// which are never used: only moves made after the copy are unmade.
void Position::copy_from(const Position& src) {
    for (int s = 0; s < 128; s++) {
        if (!on_board(s)) continue;
        board[s] = src.board[s];
        ListNode* n = square_node[s];
        const ListNode* o = src.square_node[s];
        n->square = s;
        n->prev = o->prev ? square_node[o->prev->square] : nullptr;
        n->next = o->next ? square_node[o->next->square] : nullptr;
    }
    for (int c = 0; c < 15; c++)
        piece_list[c] = src.piece_list[c] ? square_node[src.piece_list[c]->square] : nullptr;
    player = src.player;
    opponent = src.opponent;
    castle = src.castle;
    for (int i = 0; i < 4; i++) castle_rook[i] = src.castle_rook[i];
    memcpy(castle_lost, src.castle_lost, sizeof(castle_lost));
    epsquare = src.epsquare;
    fifty = src.fifty;
    hply = src.hply;
    setup_hply = src.setup_hply;
    ply = src.ply;
    hkey = src.hkey;
    pawn_hkey = src.pawn_hkey;
    for (int i = 0; i < 2; i++) {
        pieces_bb[i] = src.pieces_bb[i];
        pawns_bb[i] = src.pawns_bb[i];
        psq_sum[i] = src.psq_sum[i];
        pawn_count[i] = src.pawn_count[i];
        piece_material[i] = src.piece_material[i];
    }
    memcpy(man_count, src.man_count, sizeof(man_count));
    all_man_count = src.all_man_count;
    memcpy(history, src.history, sizeof(PlyState) * (src.hply + 1 < HISTORY_SIZE ? src.hply + 1 : HISTORY_SIZE));
}

void Position::mirror() {
    for (int s = 0; s < 56; s++) {
        if (!on_board(s)) continue;
        int a = board[s], b = board[s ^ 0x70];
        auto flip = [](int c) { return c == EMPTY ? EMPTY : (c <= 6 ? c + 6 : c - 6); };
        board[s] = flip(b);
        board[s ^ 0x70] = flip(a);
    }
    player = 1 - player;
    opponent = 1 - opponent;
    if (epsquare) epsquare = (7 - rank_of(epsquare)) * 16 + file_of(epsquare);
    if (castle) castle = ((castle & 3) << 2) | ((castle >> 2) & 3);
    const int white_king = castle_rook[castle_index(0, KING_SIDE)], white_queen = castle_rook[castle_index(0, QUEEN_SIDE)];
    castle_rook[castle_index(0, KING_SIDE)] = castle_rook[castle_index(1, KING_SIDE)] ^ 0x70;
    castle_rook[castle_index(0, QUEEN_SIDE)] = castle_rook[castle_index(1, QUEEN_SIDE)] ^ 0x70;
    castle_rook[castle_index(1, KING_SIDE)] = white_king ^ 0x70;
    castle_rook[castle_index(1, QUEEN_SIDE)] = white_queen ^ 0x70;
    recompute();
}

bool Position::consistent(const char** what) const {
    ScorePair psq[2] = {{0, 0}, {0, 0}};
    int pc[2] = {0, 0}, pm[2] = {0, 0}, mc[15] = {0}, all = 0;
    Bitboard pcs[2] = {0, 0}, pws[2] = {0, 0};
    uint64_t k = 0, pk = 0;
    for (int s = 0; s < 128; s++) {
        if (!on_board(s)) { if (board[s] != GUARD) { *what = "guard"; return false; } continue; }
        int c = board[s];
        if (square_node[s]->square != s) { *what = "node square"; return false; }
        if (c == EMPTY) continue;
        if (c < 1 || c > 12) { *what = "piece code"; return false; }
        int colour = piece_colour(c);
        k ^= piece_key[c][to64(s)];
        if (piece_type[c] == PAWN) { pk ^= piece_key[c][to64(s)]; pc[colour]++; pws[colour] |= square_mask[s]; }
        else { pm[colour] += material_value[c]; pcs[colour] |= square_mask[s]; }
        psq[colour].add(pcsq[c][s], pcsq[c][s + 8]);
        mc[c]++;
        all++;
    }
    if (epsquare) k ^= ep_key[epsquare & 7];
    k ^= castle_key[castle];
    for (int c = 1; c <= 12; c++) {
        int n = 0;
        const ListNode* prev = nullptr;
        for (const ListNode* x = piece_list[c]; x; x = x->next) {
            if (x->prev != prev || board[x->square] != c || square_node[x->square] != x) { *what = "piece list"; return false; }
            prev = x;
            if (++n > 64) { *what = "piece list loop"; return false; }
        }
        if (n != mc[c] || n != man_count[c]) { *what = "man count"; return false; }
    }
    if (k != hkey) { *what = "hkey"; return false; }
    if (pk != pawn_hkey) { *what = "pawn_hkey"; return false; }
    for (int s = 0; s < 2; s++) {
        if (pcs[s] != pieces_bb[s] || pws[s] != pawns_bb[s]) { *what = "bitboards"; return false; }
        if (pc[s] != pawn_count[s] || pm[s] != piece_material[s]) { *what = "counts"; return false; }
        if (psq[s].mid != psq_sum[s].mid || psq[s].end != psq_sum[s].end) { *what = "psq_sum"; return false; }
    }
    if (all != all_man_count) { *what = "all_man_count"; return false; }
    // Each right held: its king on the back rank, its rook on its square
    // on that wing, and castle_lost takes the right at both squares only.
    for (int side = 0; side < 2; side++)
        for (int wing = KING_SIDE; wing <= QUEEN_SIDE; wing++) {
            const int right = castle_right(side, wing);
            if (!(castle & right)) continue;
            const int king = king_square(side), rook = castle_rook[castle_index(side, wing)];
            if (rank_of(king) != rank_of(back_rank_square(side, 0)) || rank_of(rook) != rank_of(king) ||
                board[rook] != piece_code(side, ROOK) || (wing == KING_SIDE) != (rook > king)) {
                *what = "castling rook";
                return false;
            }
            for (int s = 0; s < 128; s++)
                if (((castle_lost[s] & right) != 0) != (s == king || s == rook)) {
                    *what = "castle_lost";
                    return false;
                }
        }
    if (player != 1 - opponent) { *what = "sides"; return false; }
    return true;
}

void Position::list_unlink(int code, ListNode* node) {
    if (node->next) node->next->prev = node->prev;
    if (node->prev) node->prev->next = node->next;
    if (piece_list[code] == node) piece_list[code] = node->next;
}

void Position::list_push_front(int code, ListNode* node) {
    ListNode* head = piece_list[code];
    node->prev = nullptr;
    node->next = head;
    if (head) head->prev = node;
    piece_list[code] = node;
}

void Position::list_reinsert(int code, ListNode* node, ListNode* saved_prev) {
    if (!piece_list[code]) {
        node->prev = node->next = nullptr;
        piece_list[code] = node;
    } else if (!saved_prev) {
        list_push_front(code, node);
    } else {
        node->prev = saved_prev;
        node->next = saved_prev->next;
        if (node->next) node->next->prev = node;
        saved_prev->next = node;
    }
}

void Position::move_node(int a, int b) {
    ListNode* t = square_node[a];
    square_node[a] = square_node[b];
    square_node[b] = t;
    square_node[a]->square = a;
    square_node[b]->square = b;
}
