# Cross build for 64-bit ARM Linux: clang aimed at aarch64 with Debian's
# cross C and C++ libraries (libstdc++-12-dev-arm64-cross,
# binutils-aarch64-linux-gnu). Debian's g++-aarch64-linux-gnu would do as
# well, but it cannot be installed beside g++-multilib, which the 32-bit
# build needs. The binaries are static, so they run on any aarch64 Linux
# (or under qemu-aarch64-static) without its C library:
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# A static binary cannot count on dlopen: the bitbase library is linked into
# the engine instead (with its own block decoder, as there is no liblzma here).
set(QUORLEN_LINKED_EGBB ON)
# No 32-bit engine beside it.
set(QUORLEN_BUILD_32 OFF)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
