# The Windows build (cross-compiled with mingw-w64): the library as
# endprobe64.dll, exporting its two entry points by the module-definition
# file. Debian has no liblzma for mingw-w64, so the 5-men blocks are read by
# the library's own decoder; the generator and the checking tools need
# liblzma or dlopen and are left to the Linux build. The table files are the
# same on both systems.
add_library(endprobe64 SHARED ${EGBB_LIB_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/lzma_decode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/endprobe.def)
target_compile_definitions(endprobe64 PRIVATE EGBB_OWN_LZMA)
target_link_libraries(endprobe64 PRIVATE Threads::Threads)
set_target_properties(endprobe64 PROPERTIES
  PREFIX "" OUTPUT_NAME endprobe64
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_options(endprobe64 PRIVATE -O2 -fno-exceptions -fno-rtti)
# No DLL of the compiler's beside it: its libraries are linked in.
target_link_options(endprobe64 PRIVATE -static)
