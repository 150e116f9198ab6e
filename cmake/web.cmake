# The WebAssembly engine, built with emscripten (emcmake cmake -S . -B build-web):
#   quorlen.js/.wasm         threads (needs a cross-origin-isolated page)
#   quorlen-single.js/.wasm  one thread, for pages without the isolation headers
# Both speak UCI and xboard over the page worker's messages, and on standard
# input and output under node. QUORLEN_WEB_FILES names a folder whose
# quorlen.ini and book.dat are built into both.
set(QUORLEN_WEB_FILES "" CACHE PATH "Folder with the quorlen.ini and book.dat built in")

# The optimisation of both builds (-O2 builds quickest; bench/web_figures.sh measures).
set(QUORLEN_WEB_OPT "-O2" CACHE STRING "Optimisation flags of the browser build")
set(CMAKE_CXX_FLAGS_RELEASE "${QUORLEN_WEB_OPT} -DNDEBUG")
separate_arguments(WEB_OPT_LINK UNIX_COMMAND "${QUORLEN_WEB_OPT}")

set(WEB_SOURCES ${ENGINE_SOURCES})
list(FILTER WEB_SOURCES EXCLUDE REGEX "_(windows|web)\\.cpp$")
# Where a system file has a browser variant, the variant replaces it.
foreach(src ${WEB_SOURCES})
  if(src MATCHES "_posix\\.cpp$")
    string(REGEX REPLACE "_posix\\.cpp$" "_web.cpp" web_src ${src})
    if(EXISTS ${web_src})
      list(REMOVE_ITEM WEB_SOURCES ${src})
      list(APPEND WEB_SOURCES ${web_src})
    endif()
  endif()
endforeach()
# No loader in the browser: the bitbase probing code is linked in, 3 and 4 men.
set(WEB_EGBB_SOURCES ${CMAKE_SOURCE_DIR}/egbb/src/core.cpp ${CMAKE_SOURCE_DIR}/egbb/src/io.cpp
  ${CMAKE_SOURCE_DIR}/egbb/src/probe.cpp)
set_source_files_properties(${WEB_EGBB_SOURCES} PROPERTIES COMPILE_DEFINITIONS EGBB_NO_FIVE)

set(WEB_LINK
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=8MB
  -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web,worker,node
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_quorlen_input_line,_quorlen_input_end
  -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/engine/pre.js")
if(QUORLEN_WEB_FILES)
  # SHELL: keeps the repeated option from being merged into one
  list(APPEND WEB_LINK "SHELL:--embed-file ${QUORLEN_WEB_FILES}/quorlen.ini@/quorlen.ini"
    "SHELL:--embed-file ${QUORLEN_WEB_FILES}/book.dat@/book.dat")
endif()

function(quorlen_web name)
  add_executable(${name} frontend/main.cpp ${WEB_SOURCES} ${WEB_EGBB_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE QUORLEN_VERSION="${QUORLEN_VERSION}")
  target_compile_options(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE ${WEB_LINK} ${WEB_OPT_LINK} ${ARGN})
  set_target_properties(${name} PROPERTIES SUFFIX ".js")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/engine/pre.js)
endfunction()

# The engine's loop runs in a thread of its own, so the worker that holds
# the module stays free to pass messages in and to start search threads.
quorlen_web(quorlen -pthread)
# A growing shared heap slows only JavaScript's reads of it, which the
# engine makes for its input and output lines alone.
target_link_options(quorlen PRIVATE -sPROXY_TO_PTHREAD=1 -sPTHREAD_POOL_SIZE=2
  -sDEFAULT_PTHREAD_STACK_SIZE=8MB -Wno-pthreads-mem-growth)
# One thread: the loop hands control back to the event loop (Asyncify) to
# take messages while it waits or searches.
quorlen_web(quorlen-single)
target_link_options(quorlen-single PRIVATE -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=1048576)

# The tests of the browser build, on the folder scripts/setup.sh --web wrote
# (scripts/test.sh makes it in build-web/folder): under node against the
# native engine, and the page in headless Chromium with and without the
# isolation headers.
set(QUORLEN_WEB_FOLDER ${CMAKE_BINARY_DIR}/folder CACHE PATH "The folder written by scripts/setup.sh --web")
set(QUORLEN_NATIVE_ENGINE ${CMAKE_SOURCE_DIR}/build/quorlen CACHE FILEPATH "The native engine to compare with")
enable_testing()
add_test(NAME web.node COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/web/test_node.py
  --folder ${QUORLEN_WEB_FOLDER} --engine ${QUORLEN_NATIVE_ENGINE})
# Debian's selenium is for Debian's python
add_test(NAME web.page.threads COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/web/test_page.py
  --folder ${QUORLEN_WEB_FOLDER} --shots ${CMAKE_BINARY_DIR})
add_test(NAME web.page.single COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/web/test_page.py
  --folder ${QUORLEN_WEB_FOLDER} --shots ${CMAKE_BINARY_DIR} --no-isolation)
set_tests_properties(web.node web.page.threads web.page.single PROPERTIES LABELS web TIMEOUT 600)
