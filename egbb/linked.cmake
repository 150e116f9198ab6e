# The library as a static archive linked into the engine (the static ARM
# build): 3-, 4- and 5-men files, the blocks read by the library's own
# decoder. No generator here; the table files are the same on every system.
add_library(endprobe64 STATIC ${EGBB_LIB_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/lzma_decode.cpp)
target_compile_definitions(endprobe64 PRIVATE EGBB_OWN_LZMA)
target_compile_options(endprobe64 PRIVATE -O2 -fno-exceptions -fno-rtti)
target_link_libraries(endprobe64 PUBLIC Threads::Threads)
