# The key vocabulary: InputKey with its key codes, BindableKey, the mouse
# buttons and the keyboard-state interface of the key-binding lookups.
add_library(kx_input_keys STATIC
  src/bindable_key.cpp
  src/key_mapping.cpp
  src/keys.cpp
)
add_library(kx::input_keys ALIAS kx_input_keys)
target_include_directories(kx_input_keys PUBLIC include)
target_link_libraries(kx_input_keys PUBLIC kx::base kx::json)

kx_add_test(input_keys_tests
  SOURCES tests/keys_test.cpp tests/bindable_key_json_test.cpp tests/key_mapping_test.cpp
  LIBS kx::input_keys)
