# Helpers shared by every module's CMakeLists.txt.

# kx_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS unit|integration|gui|xorg|threads]
#             [TIMEOUT <seconds>] [ENV <VAR=value...>] [XVFB_SCREEN <WxHxD>])
# Builds one GoogleTest program and registers it with CTest. The label
# "threads" marks tests whose code runs threads of its own: they run again
# under ThreadSanitizer (scripts/test-sanitizers). Tests labelled
# "gui" run under their own Xvfb server (scripts/xvfb-run), whose screen 0
# is 1920x1080x24 unless XVFB_SCREEN names another (such as a wide one that
# RandR can grow the desktop into). The server does not reset when its last client leaves
# (a reset refuses the connections of the next test case). Tests labelled
# "xorg" run under their own Xorg with the dummy video driver instead
# (scripts/xorg-run), which keeps the pointer on its outputs' pictures like
# a desktop with real monitors and has free outputs; its log is
# <test>.xorg/xorg.log in the test's build folder.
function(kx_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;XVFB_SCREEN" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT KX_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_XVFB_SCREEN)
    set(T_XVFB_SCREEN 1920x1080x24)
  endif()
  if("xorg" IN_LIST T_LABELS)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xorg-run --dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.xorg
             -- $<TARGET_FILE:${name}>)
  elseif("gui" IN_LIST T_LABELS)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-run -s "-screen 0 ${T_XVFB_SCREEN} -noreset"
             -- $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# kx_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>])
# A libFuzzer target named fuzz_<what> (scripts/fuzz-smoke runs every target
# so named), built with the fuzz preset. Other builds with tests make
# <name>_replay instead: the same entry point with our replay driver, run as
# a unit test over the seed corpus in fuzz/corpus/<name>/.
function(kx_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT name MATCHES "^fuzz_")
    message(FATAL_ERROR "kx_add_fuzzer: '${name}' must be named fuzz_<what>")
  endif()
  if(KX_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KX_FUZZERS ${name})
  elseif(KX_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 300)
  endif()
endfunction()

# kx_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
# A Google Benchmark program (or a small harness with its own main when
# NO_BENCHMARK_MAIN is given).
function(kx_add_bench name)
  cmake_parse_arguments(B "NO_BENCHMARK_MAIN" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KX_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  if(B_NO_BENCHMARK_MAIN)
    target_link_libraries(${name} PRIVATE ${B_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  endif()
endfunction()

# kx_cache_folder(<var> <name>)
# Sets <var> to our folder <name> in the user's cache, where scripts/ put what
# they fetch: $XDG_CACHE_HOME/kelmoxr/<name>, or ~/.cache/kelmoxr/<name>.
function(kx_cache_folder var name)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(${var} "$ENV{XDG_CACHE_HOME}/kelmoxr/${name}" PARENT_SCOPE)
  else()
    set(${var} "$ENV{HOME}/.cache/kelmoxr/${name}" PARENT_SCOPE)
  endif()
endfunction()
