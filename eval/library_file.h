// A look at the bitbase library's file before the dynamic loader opens it:
// the loader trusts the file, and a damaged one crashes the process.
#pragma once
#include <cstddef>

// True when path is a complete ELF shared library (ET_DYN) for x86-64
// (want_64bit) or i386: every header table and every loadable segment lies
// within the file. Otherwise false, with the reason in why ("truncated",
// "not an ELF file", ...).
bool check_shared_library(const char* path, bool want_64bit, char* why, size_t why_size);
