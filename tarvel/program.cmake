# The renderer program `tarvel` and its start-up pieces.

# Command line and GPU probe: no engine, no records.
add_library(tarvel_cli STATIC
  src/cli/ar_space_args.cpp
  src/cli/check_gpu.cpp
)
target_include_directories(tarvel_cli PUBLIC src)
target_link_libraries(tarvel_cli PUBLIC kx::base PRIVATE ${CMAKE_DL_LIBS})

kx_add_test(tarvel_cli_tests
  SOURCES src/cli/tests/ar_space_args_test.cpp src/cli/tests/check_gpu_test.cpp
  LIBS tarvel_cli)

add_executable(tarvel src/main.cpp)
target_link_libraries(tarvel PRIVATE tarvel_cli)
