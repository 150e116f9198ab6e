#include "platform/console.h"
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {
// How waiting input is seen. A GUI's pipe answers PeekNamedPipe and a
// console its own input queue; a file never makes a read wait. Anything else
// (a socket; under Wine a Unix pipe, which PeekNamedPipe does not serve) is
// read ahead by a thread of its own, and the lines are taken from there.
enum InputKind { INPUT_PIPE, INPUT_CONSOLE, INPUT_FILE, INPUT_READ_AHEAD };
InputKind input_kind = INPUT_FILE;
HANDLE input_handle = INVALID_HANDLE_VALUE;

struct ReadAhead {
    std::mutex lock;
    std::condition_variable changed;
    std::string bytes;  // read and not yet taken
    bool ended = false;
};
ReadAhead ahead;

void read_ahead() {
    char chunk[4096];
    for (;;) {
        DWORD n = 0;
        const bool ok = ReadFile(input_handle, chunk, sizeof(chunk), &n, nullptr) && n > 0;
        std::lock_guard<std::mutex> guard(ahead.lock);
        if (ok) ahead.bytes.append(chunk, n);
        else ahead.ended = true;
        ahead.changed.notify_all();
        if (!ok) return;
    }
}

// fgets over the bytes read ahead: up to a line end, size - 1 bytes or the
// end of input, waiting for more until one of them comes.
bool take_read_ahead_line(char* buf, int size) {
    if (size < 2) return false;
    std::unique_lock<std::mutex> guard(ahead.lock);
    size_t n = 0;
    ahead.changed.wait(guard, [&] {
        size_t end = ahead.bytes.find('\n');
        n = end == std::string::npos ? ahead.bytes.size() : end + 1;
        return end != std::string::npos || n >= size_t(size - 1) || ahead.ended;
    });
    if (n > size_t(size - 1)) n = size_t(size - 1);
    if (n == 0) return false;
    memcpy(buf, ahead.bytes.data(), n);
    buf[n] = 0;
    ahead.bytes.erase(0, n);
    return true;
}

bool is_line_end_key(const INPUT_RECORD& r) {
    return r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown &&
           (r.Event.KeyEvent.wVirtualKeyCode == VK_RETURN || r.Event.KeyEvent.uChar.AsciiChar == '\r' ||
            r.Event.KeyEvent.uChar.AsciiChar == '\n');
}

// A console's line can be read once its Enter key is in the input queue.
// Records that a line read ignores (mouse, focus, size, released keys) are
// taken off the front, so that they cannot pile up in front of a line.
bool console_line_waiting() {
    INPUT_RECORD records[512];
    for (;;) {
        DWORD n = 0;
        if (!PeekConsoleInputA(input_handle, records, 512, &n)) return true;
        DWORD ignored = 0;
        while (ignored < n && (records[ignored].EventType != KEY_EVENT || !records[ignored].Event.KeyEvent.bKeyDown))
            ignored++;
        if (ignored > 0) {
            DWORD taken = 0;
            if (!ReadConsoleInputA(input_handle, records, ignored, &taken)) return true;
            continue;
        }
        for (DWORD i = 0; i < n; i++)
            if (is_line_end_key(records[i])) return true;
        // A line longer than the look: let the read wait for its end.
        return n == 512;
    }
}

InputKind kind_of_input(HANDLE h) {
    DWORD mode = 0, available = 0;
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK:
        return INPUT_FILE;
    case FILE_TYPE_CHAR:
        // NUL is a character device too, but not a console.
        return GetConsoleMode(h, &mode) ? INPUT_CONSOLE : INPUT_READ_AHEAD;
    case FILE_TYPE_PIPE:
        if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || GetLastError() == ERROR_BROKEN_PIPE)
            return INPUT_PIPE;
        return INPUT_READ_AHEAD;
    default:
        return INPUT_READ_AHEAD;
    }
}
}  // namespace

void prepare_console() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Every print is flushed whole; unbuffered, the C library would write
    // formatted text a character at a time.
    setvbuf(stdout, nullptr, _IOFBF, 4096);
    setvbuf(stdin, nullptr, _IONBF, 0);
    signal(SIGINT, SIG_IGN);
    SetConsoleCtrlHandler(nullptr, TRUE);
    // No message box may wait for a click that no GUI user will give.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    input_handle = GetStdHandle(STD_INPUT_HANDLE);
    input_kind = input_handle == nullptr || input_handle == INVALID_HANDLE_VALUE ? INPUT_FILE
                                                                                 : kind_of_input(input_handle);
    if (input_kind == INPUT_READ_AHEAD) std::thread(read_ahead).detach();
}

bool console_input_ready() {
    switch (input_kind) {
    case INPUT_PIPE: {
        DWORD available = 0;
        // A failed peek is a closed pipe: the read then sees the end.
        return !PeekNamedPipe(input_handle, nullptr, 0, nullptr, &available, nullptr) || available > 0;
    }
    case INPUT_CONSOLE:
        return console_line_waiting();
    case INPUT_READ_AHEAD: {
        std::lock_guard<std::mutex> guard(ahead.lock);
        return !ahead.bytes.empty() || ahead.ended;
    }
    default:
        return true;
    }
}

bool read_console_line(char* buf, int size) {
    if (input_kind == INPUT_READ_AHEAD) return take_read_ahead_line(buf, size);
    for (;;) {
        if (fgets(buf, size, stdin)) return true;
        // Ctrl-C breaks off a console's read; it is ignored, so read again.
        if (input_kind != INPUT_CONSOLE || feof(stdin) || GetLastError() != ERROR_OPERATION_ABORTED) return false;
        clearerr(stdin);
    }
}
