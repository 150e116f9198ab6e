// Console input in the browser build: lines pushed by the page's worker (or
// by node's standard input) into a queue, since a wasm module has no stdin
// to select() on. The threaded build waits on a condition variable; the
// single-thread build hands control back to the event loop while it waits.
#include "platform/console.h"
#include <emscripten.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#ifdef __EMSCRIPTEN_PTHREADS__
#include <condition_variable>
#include <mutex>
#endif

namespace {
std::deque<std::string> lines;
bool input_closed = false;
#ifdef __EMSCRIPTEN_PTHREADS__
std::mutex lines_mutex;
std::condition_variable lines_ready;
#endif
}  // namespace

extern "C" {
// One line from outside, without its line end; called from JavaScript.
EMSCRIPTEN_KEEPALIVE void quorlen_input_line(const char* text) {
    // read back in pieces as fgets splits a long line
    std::string line(text ? text : "");
    line += '\n';
#ifdef __EMSCRIPTEN_PTHREADS__
    std::lock_guard<std::mutex> lock(lines_mutex);
#endif
    if (!input_closed) lines.push_back(line);
#ifdef __EMSCRIPTEN_PTHREADS__
    lines_ready.notify_all();
#endif
}

// The end of input, as a closed stdin.
EMSCRIPTEN_KEEPALIVE void quorlen_input_end() {
#ifdef __EMSCRIPTEN_PTHREADS__
    std::lock_guard<std::mutex> lock(lines_mutex);
#endif
    input_closed = true;
#ifdef __EMSCRIPTEN_PTHREADS__
    lines_ready.notify_all();
#endif
}
}

void prepare_console() { setvbuf(stdout, nullptr, _IOLBF, 0); }

bool console_input_ready() {
#ifdef __EMSCRIPTEN_PTHREADS__
    std::lock_guard<std::mutex> lock(lines_mutex);
    return !lines.empty() || input_closed;
#else
    // Let the event loop deliver waiting messages, at most every 20 ms.
    static double last = 0;
    const double now = emscripten_get_now();
    if (lines.empty() && now - last > 20) {
        emscripten_sleep(0);
        last = emscripten_get_now();
    }
    return !lines.empty() || input_closed;
#endif
}

bool read_console_line(char* buf, int size) {
    if (size <= 0) return false;
#ifdef __EMSCRIPTEN_PTHREADS__
    std::unique_lock<std::mutex> lock(lines_mutex);
    lines_ready.wait(lock, [] { return !lines.empty() || input_closed; });
#else
    while (lines.empty() && !input_closed) emscripten_sleep(5);
#endif
    if (lines.empty()) return false;
    std::string& line = lines.front();
    const size_t n = line.size() < (size_t)size - 1 ? line.size() : (size_t)size - 1;
    memcpy(buf, line.data(), n);
    buf[n] = 0;
    if (n == line.size()) lines.pop_front();
    else line.erase(0, n);
    return true;
}
