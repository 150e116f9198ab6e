// Polyglot books from arbitrary bytes. Byte 0 even: the rest is the file
// itself (damaged files must be refused and nothing read from them). Byte 0
// odd: the rest is entries for a few positions, 5 bytes each (position,
// move word, weight), written as a valid book with those positions' keys,
// so that every move word meets a real position.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include "board/rules.h"
#include "book/book_select.h"
#include "book/polyglot.h"
#include "frontend/output.h"
#include "fuzz_common.h"
#include "search/worker.h"

namespace {
std::string book_name;

// Castling both ways, promotions with and without capture, en passant.
const char* const fens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1",
    "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1",
    "1n2k3/P7/8/8/8/8/7p/4K1N1 w - - 0 1",
    "1n2k3/P7/8/8/8/8/7p/4K1N1 b - - 0 1",
    "rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
    "7k/8/8/KPp4r/8/8/8/8 w - c6 0 1",
};
const int POSITIONS = sizeof(fens) / sizeof(*fens);
SearchWorker* positions[POSITIONS];

void quiet(const char*, ...) {}

bool in_list(Move m, const MoveList& legal) {
    for (int i = 0; i < legal.count; i++)
        if (legal.moves[i] == m) return true;
    return false;
}

// Every position, both ways of choosing: a choice is a legal move of
// positive weight, and the heaviest such move when best-only.
void probe_all() {
    for (int k = 0; k < POSITIONS; k++) {
        SearchWorker& w = *positions[k];
        w.ply = 0;
        w.cur = w.stack;
        MoveList legal;
        gen_legal_moves(w, legal);
        PolyglotEntry entries[POLYGLOT_MAX_ENTRIES];
        const int n = polyglot_entries(polyglot_key(w), entries, POLYGLOT_MAX_ENTRIES);
        int heaviest = 0;
        for (int i = 0; i < n; i++)
            if (polyglot_move(w, entries[i].move, legal)) heaviest = std::max(heaviest, (int)entries[i].weight);
        for (bool best : {false, true}) {
            Move m = polyglot_probe(w, legal, best, print_out);
            if (m && !in_list(m, legal)) fuzz::fail("book move is not a legal move", fens[k]);
            if (!m != (heaviest == 0)) fuzz::fail("a move of positive weight was not chosen, or one of 0 was", fens[k]);
            if (best && m) {
                // A move may stand in several entries: one of them is the heaviest.
                bool heaviest_entry = false;
                for (int i = 0; i < n; i++)
                    if (polyglot_move(w, entries[i].move, legal) == m && entries[i].weight == heaviest)
                        heaviest_entry = true;
                if (!heaviest_entry) fuzz::fail("best-only did not choose the heaviest move", fens[k]);
            }
        }
        list_selected_book(w, quiet);
        fuzz::check_consistent(w, "after the Polyglot probe");
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_engine();
    book_name = fuzz::scratch_path("fuzz.bin");
    for (int i = 0; i < POSITIONS; i++) positions[i] = fuzz::new_position(fens[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reset_engine();
    if (size == 0) return 0;
    std::string bytes;
    const bool structured = data[0] & 1;
    if (!structured) {
        bytes.assign((const char*)data + 1, size - 1);
    } else {
        struct Raw {
            uint64_t key;
            std::string entry;
        };
        std::vector<Raw> raw;
        for (size_t at = 1; at + 5 <= size; at += 5) {
            const uint64_t key = polyglot_key(*positions[data[at] % POSITIONS]);
            std::string e;
            for (int i = 7; i >= 0; i--) e.push_back((char)(key >> (8 * i)));
            e.append((const char*)data + at + 1, 4);
            e.append(4, '\0');
            raw.push_back({key, e});
        }
        std::stable_sort(raw.begin(), raw.end(), [](const Raw& a, const Raw& b) { return a.key < b.key; });
        for (const Raw& r : raw) bytes += r.entry;
    }
    if (!fuzz::write_file(book_name, bytes.data(), bytes.size())) fuzz::fail("cannot write", book_name.c_str());
    const bool usable = select_book_file(book_name.c_str(), print_out);
    const bool whole = !bytes.empty() && bytes.size() % POLYGLOT_ENTRY_BYTES == 0;
    if (structured && usable != whole) fuzz::fail("a sorted book of whole entries was refused", "");
    if (usable != polyglot_book_open()) fuzz::fail("the selection and the open book disagree", "");
    if (!usable) {
        PolyglotEntry e[1];
        if (polyglot_entries(polyglot_key(*positions[0]), e, 1) != 0) fuzz::fail("entries from a refused book", "");
    }
    probe_all();
    return 0;
}
