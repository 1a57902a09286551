# The renderer program `tarvel` and its start-up pieces.

# Command line and GPU probe: no engine, no records.
add_library(tarvel_cli STATIC
  src/cli/ar_space_args.cpp
  src/cli/check_gpu.cpp
)
target_include_directories(tarvel_cli PUBLIC src)
target_link_libraries(tarvel_cli PUBLIC kx::base PRIVATE ${CMAKE_DL_LIBS})

# Server-mode logger.
add_library(tarvel_ar_server_logger STATIC src/ar_server/logger.cpp)
target_include_directories(tarvel_ar_server_logger PUBLIC src)
target_link_libraries(tarvel_ar_server_logger PUBLIC kx::base)

# Console signals.
add_library(tarvel_console_signal STATIC src/plugins/console_signal.cpp)
target_include_directories(tarvel_console_signal PUBLIC src)
target_link_libraries(tarvel_console_signal PUBLIC kx::base)

kx_add_test(tarvel_cli_tests
  SOURCES src/cli/tests/ar_space_args_test.cpp src/cli/tests/check_gpu_test.cpp src/ar_server/tests/logger_test.cpp
  LIBS tarvel_cli tarvel_ar_server_logger
  # The GPU probe runs the graphics drivers, whose loaders keep small
  # allocations after unloading their modules (not traceable, not ours).
  ENV ASAN_OPTIONS=detect_leaks=0
  LABELS unit threads)

add_executable(tarvel src/main.cpp)
target_link_libraries(tarvel PRIVATE tarvel_cli tarvel_ar_server_logger tarvel_plugins tarvel_workspace_plugins
  tarvel_workspace_input tarvel_panel_plugins tarvel_controller_ui tarvel_passthrough tarvel_hand_tracking
  kx::tarvel_utils tarvel_ar_server_plugins tarvel_rendering_window_manager tarvel_gpu_capture
  kx::ar_bridge kx::ar_drivers kx::common_qor_storage kx::json kx::engine kx::engine_gpu)
