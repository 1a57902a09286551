# The key-binding and global hotkey records with the key-binding lookups.
add_library(kx_tarvel_keys STATIC
  global_hotkeys.cpp
  input_controller.cpp
)
add_library(kx::tarvel_keys ALIAS kx_tarvel_keys)
target_include_directories(kx_tarvel_keys PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(kx_tarvel_keys PUBLIC kx::base kx::common_qor kx::input_keys)

kx_add_test(tarvel_keys_tests
  SOURCES tests/keys_records_test.cpp tests/keys_records_json_test.cpp
  LIBS kx::tarvel_keys kx::json_testing)
