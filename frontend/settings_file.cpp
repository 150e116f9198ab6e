#include "frontend/settings_file.h"
#include <cstdio>
#include <cstring>
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/xboard_commands.h"

namespace {
const size_t TEXT_LIMIT = 2047;
// Bytes read at most (comment lines included).
const size_t READ_LIMIT = 1 << 20;

char text[TEXT_LIMIT + 1];
char* words[256];
}  // namespace

SettingsFileResult run_settings_file() {
    FILE* ini = fopen("quorlen.ini", "r");
    if (!ini) {
        print_out("Quorlen.ini not found!\n");
        return SETTINGS_FILE_MISSING;
    }
    size_t len = 0;
    bool cut = false;
    char line[256];
    // Pieces of at most 255 characters, as a line read of 256 bytes gives
    // them. A device or an endless file (a link to /dev/zero) ends at the limit.
    size_t read_bytes = 0;
    while (!cut) {
        size_t n = 0;
        int c = 0;
        while (n < 255 && read_bytes < READ_LIMIT && (c = getc(ini)) != EOF) {
            read_bytes++;
            line[n++] = c ? (char)c : ' ';
            if (c == '\n') break;
        }
        line[n] = 0;
        if (n == 0) break;
        if (read_bytes >= READ_LIMIT) cut = true;
        if (line[0] == '#' || line[0] == '/' || line[0] == '\n') continue;
        if (len + n > TEXT_LIMIT) {
            cut = true;
            break;
        }
        memcpy(text + len, line, n + 1);
        len += n;
    }
    fclose(ini);
    if (cut) print_out("Error (quorlen.ini longer than %d characters): the rest is ignored\n", (int)TEXT_LIMIT);
    split_words(text, words, 256);
    return run_commands(words) ? SETTINGS_FILE_DONE : SETTINGS_FILE_QUIT;
}
