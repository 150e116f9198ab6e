// A look at the bitbase library's file before the dynamic loader opens it:
// the loader trusts the file, and a damaged one crashes the process.
#pragma once
#include <cstddef>

// True when path is a complete shared library of the kind this system loads
// for x86-64 (want_64bit) or i386: an ELF shared library (ET_DYN) whose
// header tables and loadable segments lie within the file, or on Windows a
// DLL as check_dll_file accepts it. Otherwise false, with the reason in why
// ("truncated", "not an ELF file", ...).
bool check_shared_library(const char* path, bool want_64bit, char* why, size_t why_size);

// True when path is a complete Windows DLL (PE/COFF) for x86-64 or i386: its
// headers, its section table, every section's data and any symbol table lie
// within the file. Built on every system.
bool check_dll_file(const char* path, bool want_64bit, char* why, size_t why_size);
