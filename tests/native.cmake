# The native services library through its bridge: loaded with dlopen, driven
# with a manual executor, and end to end with a renderer on the socket.
if(KX_TESTS)
  # A library that answers with another call interface's fingerprint.
  add_library(kx_native_fake_library MODULE ${CMAKE_CURRENT_SOURCE_DIR}/native_fake_library.cpp)
  target_link_libraries(kx_native_fake_library PRIVATE kx::bridge_wire)
  set_target_properties(kx_native_fake_library PROPERTIES CXX_VISIBILITY_PRESET hidden)

  kx_add_test(native_bridge_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_bridge_test.cpp
    LIBS kx_app_bridge kx::platform_socket kx::json kx::common_qor
    LABELS integration threads)
  target_compile_definitions(native_bridge_tests PRIVATE
    KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>"
    KX_FAKE_NATIVE_LIBRARY="$<TARGET_FILE:kx_native_fake_library>")
  add_dependencies(native_bridge_tests kelmoxr_native kx_native_fake_library)

  kx_add_test(native_log_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_log_test.cpp
    LIBS ${CMAKE_DL_LIBS}
    LABELS integration threads)
  target_compile_definitions(native_log_tests PRIVATE KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>")
  add_dependencies(native_log_tests kelmoxr_native)

  find_package(X11 REQUIRED)
  # A framebuffer wider than the desktop, so that virtual displays can grow
  # the screen.
  kx_add_test(native_virtual_display_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_virtual_display_test.cpp
    LIBS kx_app_bridge X11::X11 X11::Xrandr
    LABELS gui
    XVFB_SCREEN 4096x2160x24)
  target_include_directories(native_virtual_display_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
  target_compile_definitions(native_virtual_display_tests PRIVATE KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>")
  add_dependencies(native_virtual_display_tests kelmoxr_native)

  kx_add_test(native_bridge_uninit_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_bridge_uninit_test.cpp
    LIBS kx_app_bridge
    LABELS unit)
endif()

if(KX_TESTS AND TARGET tarvel)
  kx_add_test(native_e2e_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_e2e_test.cpp
    LIBS kx_app_bridge kx::platform_socket kx::base
    LABELS integration threads)
  target_compile_definitions(native_e2e_tests PRIVATE
    KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>" TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(native_e2e_tests kelmoxr_native tarvel)
endif()
