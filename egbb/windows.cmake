# The Windows build (cross-compiled with mingw-w64): the library as
# endprobe64.dll, exporting its two entry points by the module-definition
# file, and the generator egbbgen.exe. The checking tools and tests open the
# library with dlopen and are left to the Linux build; the table files are
# the same on both systems.
add_library(endprobe64 SHARED ${EGBB_LIB_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/src/endprobe.def)
set_target_properties(endprobe64 PROPERTIES
  PREFIX "" OUTPUT_NAME endprobe64
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_options(endprobe64 PRIVATE ${EGBB_OPT} -fno-exceptions -fno-rtti)
# No DLL of the compiler's beside it: its libraries are linked in.
target_link_options(endprobe64 PRIVATE -static)

add_executable(egbbgen src/gen.cpp ${EGBB_CORE})
target_compile_options(egbbgen PRIVATE ${EGBB_OPT})
target_link_libraries(egbbgen PRIVATE Threads::Threads)
target_link_options(egbbgen PRIVATE -static)
