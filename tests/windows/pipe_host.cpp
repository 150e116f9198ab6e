// Starts a program the way a Windows GUI starts an engine, with anonymous
// pipes as its standard input and output, and copies this process's own
// input to it and its output back. Under Wine the engine then reads a Windows
// pipe (PeekNamedPipe) instead of the Unix pipe Wine hands a program.
//   pipe_host.exe PROGRAM [ARGUMENTS...]
// The exit status is the program's; closing this input closes the program's.
#include <windows.h>
#include <cstdio>
#include <string>

namespace {
HANDLE own_in, own_out, child_in, child_out;

DWORD WINAPI copy_input(void*) {
    char buf[4096];
    DWORD n = 0, written = 0;
    while (ReadFile(own_in, buf, sizeof(buf), &n, nullptr) && n > 0)
        if (!WriteFile(child_in, buf, n, &written, nullptr)) break;
    CloseHandle(child_in);
    return 0;
}

// An argument quoted so that the program's C library reads it back as it was.
std::wstring quoted(const wchar_t* arg) {
    std::wstring out = L"\"";
    for (const wchar_t* p = arg;; p++) {
        size_t backslashes = 0;
        while (*p == L'\\') {
            backslashes++;
            p++;
        }
        if (!*p) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (*p == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        out += *p;
    }
    return out + L"\"";
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: pipe_host.exe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE their_in, their_out;
    if (!CreatePipe(&their_in, &child_in, &inherit, 0) || !CreatePipe(&child_out, &their_out, &inherit, 0)) {
        fprintf(stderr, "pipe_host: no pipes (error %lu)\n", GetLastError());
        return 2;
    }
    SetHandleInformation(child_in, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(child_out, HANDLE_FLAG_INHERIT, 0);
    std::wstring command;
    for (int i = 1; i < argc; i++) command += (i > 1 ? L" " : L"") + quoted(argv[i]);
    STARTUPINFOW start = {};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = their_in;
    start.hStdOutput = their_out;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &start,
                        &child)) {
        fprintf(stderr, "pipe_host: cannot start %ls (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    CloseHandle(their_in);
    CloseHandle(their_out);
    own_in = GetStdHandle(STD_INPUT_HANDLE);
    own_out = GetStdHandle(STD_OUTPUT_HANDLE);
    CloseHandle(CreateThread(nullptr, 0, copy_input, nullptr, 0, nullptr));
    char buf[4096];
    DWORD n = 0, written = 0;
    while (ReadFile(child_out, buf, sizeof(buf), &n, nullptr) && n > 0)
        if (!WriteFile(own_out, buf, n, &written, nullptr)) break;
    // A closed output here closes the program's: it sees a failed write.
    CloseHandle(child_out);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}
