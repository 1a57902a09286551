# kx_json: the JSON codec of the shared records and the generic Value.
add_library(kx_json STATIC
  src/json/reader.cpp
  src/json/value.cpp
  src/json/writer.cpp
)
add_library(kx::json ALIAS kx_json)
target_include_directories(kx_json PUBLIC include)
target_link_libraries(kx_json PUBLIC kx::base)

kx_add_test(json_tests
  SOURCES tests/json_writer_test.cpp tests/json_reader_test.cpp tests/json_value_test.cpp
          tests/json_hook_test.cpp
  LIBS kx::json
  LABELS unit)

# Test helpers for records with a JSON form.
add_library(kx_json_testing INTERFACE)
add_library(kx::json_testing ALIAS kx_json_testing)
target_include_directories(kx_json_testing INTERFACE ${CMAKE_CURRENT_LIST_DIR}/testing)
target_link_libraries(kx_json_testing INTERFACE kx::json)
