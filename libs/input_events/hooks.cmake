# The low-level input layer: the desktop-wide input listener (hooks), input
# simulation and window posts, over the X server, with the Windows-shaped
# records they share.
find_package(X11 REQUIRED)
add_library(kx_input_events STATIC
  src/hooks.cpp
  src/simulate.cpp
  src/win_input.cpp
  src/x_keys.cpp
)
add_library(kx::input_events ALIAS kx_input_events)
target_include_directories(kx_input_events PUBLIC include)
target_link_libraries(kx_input_events PUBLIC kx::input_keys kx::platform_input_sim PRIVATE kx::persistent kx::base)

kx_add_test(input_events_tests
  SOURCES tests/win_input_test.cpp tests/x_keys_test.cpp tests/simulate_test.cpp tests/hooks_test.cpp
  LIBS kx::input_events
  LABELS unit threads)

kx_add_test(input_events_x11_tests
  SOURCES tests/x11_input_test.cpp
  LIBS kx::input_events X11::X11 X11::Xtst
  LABELS gui)
