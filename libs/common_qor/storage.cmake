# The storage folder, the settings file names and the create-or-reset of
# persisted settings values.
add_library(kx_common_qor_storage STATIC src/storage/storage_manager.cpp)
add_library(kx::common_qor_storage ALIAS kx_common_qor_storage)
target_include_directories(kx_common_qor_storage PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(kx_common_qor_storage PUBLIC kx::persistent kx::platform_paths kx::common_qor kx::base)

kx_add_test(common_qor_storage_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/storage_manager_test.cpp
  LIBS kx::common_qor_storage
  LABELS unit)
