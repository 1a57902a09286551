# The renderer's settings records and the operations that change and save
# them at once.
add_library(kx_tarvel_settings STATIC settings.cpp settings_changes.cpp)
add_library(kx::tarvel_settings ALIAS kx_tarvel_settings)
target_include_directories(kx_tarvel_settings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(kx_tarvel_settings PUBLIC kx::base kx::common_qor kx::json kx::persistent)

kx_add_test(tarvel_settings_tests
  SOURCES tests/settings_records_test.cpp tests/settings_files_test.cpp
  LIBS kx::tarvel_settings kx::common_qor_storage
  LABELS unit)
