# The shared records: rendering windows, display setups, IMU configuration,
# the start record, the hotkey actions and the socket name.
add_library(kx_common_qor STATIC
  src/records/cli_args.cpp
  src/records/rendering_window.cpp
  src/records/socket_name.cpp
)
add_library(kx::common_qor ALIAS kx_common_qor)
target_include_directories(kx_common_qor PUBLIC include)
target_link_libraries(kx_common_qor PUBLIC kx::base kx::json kx::ar_driver_records)

kx_add_test(common_qor_records_tests
  SOURCES tests/records_debug_test.cpp tests/records_json_test.cpp
  LIBS kx::common_qor kx::json_testing)
