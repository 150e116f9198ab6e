// A stand-in bitbase library for the tests: canned answers, and a record
// of every call so that the engine's side of the contract can be checked.
#include <cstring>

namespace {
int answer = 0;
int probes = 0;
int last_args[9];
char loaded_path[512];
int loaded_cache = -1;
int loaded_type = -1;
}  // namespace

extern "C" {
void load_egbb_5men(char* path, int cache_bytes, int load_type) {
    strncpy(loaded_path, path ? path : "", sizeof(loaded_path) - 1);
    loaded_cache = cache_bytes;
    loaded_type = load_type;
}

int probe_egbb_5men(int player, int w_king, int b_king, int piece1, int square1, int piece2, int square2, int piece3,
                    int square3) {
    int a[9] = {player, w_king, b_king, piece1, square1, piece2, square2, piece3, square3};
    memcpy(last_args, a, sizeof(a));
    probes++;
    return answer;
}

// Test controls.
void fake_set_answer(int v) { answer = v; }
int fake_probes() { return probes; }
const int* fake_last_args() { return last_args; }
const char* fake_loaded_path() { return loaded_path; }
int fake_loaded_cache() { return loaded_cache; }
int fake_loaded_type() { return loaded_type; }
}
