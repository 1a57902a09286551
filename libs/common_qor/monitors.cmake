# The monitor listing and display positions of the renderer
# (CommonMonitorHandler), over the desktop's monitors.
add_library(kx_common_qor_monitors STATIC src/monitors/monitor_handler.cpp)
add_library(kx::common_qor_monitors ALIAS kx_common_qor_monitors)
target_include_directories(kx_common_qor_monitors PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(kx_common_qor_monitors PUBLIC kx::common_qor kx::platform_monitors kx::base)

kx_add_test(common_qor_monitors_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/monitor_handler_test.cpp
  LIBS kx::common_qor_monitors)
find_package(X11 REQUIRED)
kx_add_test(common_qor_monitors_x11_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/monitor_handler_x11_test.cpp
  LIBS kx::common_qor_monitors X11::X11 X11::Xrandr
  LABELS gui XVFB_SCREEN 4096x2160x24)
if(TARGET common_qor_monitors_x11_tests)
  # Shapes the server's desktop with the monitors' own test support.
  target_include_directories(common_qor_monitors_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
endif()
