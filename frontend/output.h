// Output to standard output and the log. Every text goes through print_out
// or print_log, under one lock, flushed at once.
#pragma once
#include <cstdarg>

struct SetupNote;

void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line for people, not for the GUI: after the xboard handshake it starts
// with "# ", the protocol's comment form, which clients skip; the console
// prints it as it is, and so is an "Error" line.
void print_comment(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprint_comment(const char* format, va_list ap);
// From the handshake on (protover), comments carry their "# ".
void set_comment_form(bool on);
// A message line for the user, in the protocol's form: a comment under
// xboard, an "info string" under UCI (which redirects it).
extern void (*note)(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Progress marks on a line of their own: any other output ends that line
// first. The owner of the marks ends the line itself with progress_done.
void print_progress_mark(const char* mark);
void progress_done();
// The log file is made at the first logged line, so that a run that never
// logs leaves no file behind.
void open_log();
// The log goes to this file from now on, appended to ("": no log); false
// when it cannot be opened (no log then).
bool set_log_file(const char* path);
const char* log_file_name();
// The lines of a set-up: a clamped move number, a rejected text.
void print_setup_note(const SetupNote& note, const char* text);
