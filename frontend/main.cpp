// Start-up in a fixed order: the configuration file, the command line and
// the main loop over standard input.
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "eval/bitbase.h"
#include "frontend/xboard_commands.h"
#include "frontend/engine_state.h"
#include "frontend/input.h"
#include "frontend/output.h"
#include "frontend/settings_file.h"
#include "frontend/start_up.h"
#include "frontend/xboard_thinking.h"
#include "frontend/uci.h"
#include "platform/console.h"
#include "platform/system.h"
#include "search/clock.h"
#include "search/search_state.h"

namespace {
const int TEXT_LIMIT = 2047;

// Appends a piece of text, refusing what would not fit.
bool append_text(char* text, size_t* len, const char* piece) {
    size_t n = strlen(piece);
    if (*len + n > TEXT_LIMIT) return false;
    memcpy(text + *len, piece, n + 1);
    *len += n;
    return true;
}

// Loads the bitbases with the settings of the configuration file.
// The library's lines about damaged files, in the words of the protocol
// spoken when they come.
void report_bitbase_fault(const char* line) { note("%s\n", line); }

void* egbb_loader_thread(void*) {
    int t0 = get_time_ms();
    char why[400];
    if (!load_bitbases(bitbase_settings, why, sizeof(why))) {
        if (why[0]) print_out("EgbbProbe not Loaded! (%s)\n", why);
        else print_out("EgbbProbe not Loaded!\n");
    }
    print_out("loading_time = %ds\n", (get_time_ms() - t0) / 1000);
    engine.egbb_loader_done = true;
    return nullptr;
}

// A GUI may start the engine in a folder of its own: where the working
// folder has no quorlen.ini, the engine's files are looked for next to its
// executable (and the working folder becomes that one when it has them).
bool choose_home_folder() {
    if (file_readable("quorlen.ini")) return false;
    return enter_executable_folder_with("quorlen.ini");
}

char command_line[TEXT_LIMIT + 1];
char input_line[INPUT_LINE_BYTES];
char* words[INPUT_MAX_WORDS];
}  // namespace

int main(int argc, char** argv) {
    prepare_console();
    choose_home_folder();
    srand((unsigned)time(nullptr));
    (void)rand();
    open_log();
    print_out("feature done=0\n");
    engine.start_time = get_time_ms();

    start_up_engine(true);
    install_xboard_hooks();
    set_input_server(execute_waiting_input);

    if (run_settings_file() != SETTINGS_FILE_DONE) return 0;

    set_bitbase_fault_report(report_bitbase_fault);
    engine.egbb_loader_started = true;
    // Joined at once, not polled: a GUI waits for the first answers.
    pthread_t loader;
    if (pthread_create(&loader, nullptr, egbb_loader_thread, nullptr) == 0) {
        pthread_join(loader, nullptr);
    } else {
        // no thread to be had (the one-thread browser build): loaded here
        egbb_loader_thread(nullptr);
    }

    size_t len = 0;
    bool cut = false;
    for (int i = 1; i < argc; i++) {
        if (!append_text(command_line, &len, " ") || !append_text(command_line, &len, argv[i])) {
            cut = true;
            break;
        }
    }
    if (cut) print_out("Error (command line longer than %d characters): the rest is ignored\n", TEXT_LIMIT);
    split_words(command_line, words, 256);
    if (!run_commands(words)) return 0;
    // "quorlen bench [depth]" is a run of its own that ends with the count.
    if (argc > 1 && !strcmp(argv[1], "bench")) return 0;

    print_log("==============================\n");
    serving_input = true;
    bool first_command = true;
    while (!search_limits.quit && read_input_line(input_line)) {
        split_words(input_line, words, INPUT_MAX_WORDS);
        // The first command chooses the protocol: "uci" for the rest of the session.
        if (first_command && words[0]) {
            first_command = false;
            if (!strcmp(words[0], "uci")) {
                run_uci_session();
                break;
            }
        }
        if (!run_input_line(words)) break;
    }
    return 0;
}
