# Warnings and sanitizers for the project's own targets only.
add_library(praxor_options INTERFACE)
target_compile_options(praxor_options INTERFACE -Wall -Wextra -Werror)
if(PRAXOR_SANITIZE)
  target_compile_options(praxor_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(praxor_options INTERFACE -fsanitize=address,undefined)
endif()
if(PRAXOR_FUZZ)
  # Every library is instrumented for coverage so that the fuzzers see into the parsers.
  target_compile_options(praxor_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(praxor_options INTERFACE -fsanitize=address,undefined)
endif()

# praxor_library(NAME SOURCES ... DEPS ...): one core library per source folder. Core libraries
# never link Qt; the front ends add it themselves.
function(praxor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC praxor_options ${ARG_DEPS})
endfunction()

# praxor_test(NAME SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(praxor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE praxor_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
