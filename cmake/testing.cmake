# Test helpers. Every test is registered with CTest and carries a label per
# subsystem, so `ctest -L core` runs one subsystem.
#
#   native_test(<name> LABEL <l> SOURCES ... [LIBS ...])   GoogleTest binary
#   image_test(<name> LABEL <l> COMMAND ...)               any command against the staged image
#   bats_test(<name> LABEL <l> FILES ...)                  bats files (code under test runs in busybox sh)
#   busted_test(<name> LABEL <l> DIR <dir>)                busted under lua5.1, files named *_test.lua
#   fuzz_test(<name> LABEL <l> SOURCES ... [LIBS ...] [SEEDS <dir>] [SECONDS <n>])
#
# Image tests depend on the fixture `image`, which stages the image into
# <build>/root first, and see these variables:
#   IMAGE_ROOT  the staged root file system
#   SOURCE_DIR, BUILD_DIR
#   LD_LIBRARY_PATH, LUA_PATH, LUA_CPATH  pointing into the staged image
#   SANITIZE_PRELOAD  sanitizer runtimes to preload into foreign programs (lua5.1), or empty

add_test(NAME stage-image
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${IMAGE_ROOT} ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR})
set_tests_properties(stage-image PROPERTIES FIXTURES_SETUP image LABELS stage)

set(SANITIZE_PRELOAD "")
if(SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
    OUTPUT_VARIABLE _ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(SANITIZE_PRELOAD "${_asan}:${_ubsan}")
endif()

set(IMAGE_TEST_ENV
  "IMAGE_ROOT=${IMAGE_ROOT}"
  "SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "BUILD_DIR=${CMAKE_BINARY_DIR}"
  "LD_LIBRARY_PATH=${IMAGE_ROOT}/usr/lib"
  "LUA_PATH=${IMAGE_ROOT}/usr/lib/lua/?.lua\;${IMAGE_ROOT}/usr/lib/lua/?/init.lua\;\;"
  "LUA_CPATH=${IMAGE_ROOT}/usr/lib/lua/?.so\;\;"
  "SANITIZE_PRELOAD=${SANITIZE_PRELOAD}"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

function(native_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}"
    ENVIRONMENT "SOURCE_DIR=${CMAKE_SOURCE_DIR};BUILD_DIR=${CMAKE_BINARY_DIR};TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

function(image_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${name} COMMAND ${A_COMMAND} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" FIXTURES_REQUIRED image
    TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${IMAGE_TEST_ENV};${A_ENV}")
endfunction()

function(bats_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "FILES" ${ARGN})
  set(files "")
  foreach(f ${A_FILES})
    list(APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
  endforeach()
  image_test(${name} LABEL "${A_LABEL}" TIMEOUT "${A_TIMEOUT}" COMMAND bats --tap ${files})
endfunction()

function(busted_test name)
  cmake_parse_arguments(A "" "LABEL;DIR;TIMEOUT" "" ${ARGN})
  set(env "")
  if(SANITIZE)
    set(env "LD_PRELOAD=${SANITIZE_PRELOAD}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  image_test(${name} LABEL "${A_LABEL}" TIMEOUT "${A_TIMEOUT}" ENV ${env}
    COMMAND busted --lua=lua5.1 --pattern=_test --output=plainTerminal "${CMAKE_CURRENT_SOURCE_DIR}/${A_DIR}")
endfunction()

# Fuzz targets define LLVMFuzzerTestOneInput. They are driven by a seeded
# mutation loop (cmake/fuzz_driver.cpp) for a bounded time, under the
# sanitizers when SANITIZE is on.
function(fuzz_test name)
  cmake_parse_arguments(A "" "LABEL;SEEDS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_driver.cpp)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set(seeds "")
  if(A_SEEDS)
    set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/${A_SEEDS}")
  endif()
  add_test(NAME ${name} COMMAND ${name} -seconds=${A_SECONDS} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL};fuzz" TIMEOUT 300)
endfunction()
