# End-to-end tests of the renderer program.
# Under Xvfb too: one case starts the workspace mode, which opens a window.
kx_add_test(tarvel_server_e2e_tests
  SOURCES tarvel_server_test.cpp
  LIBS kx::platform_socket kx::base
  LABELS integration gui
  TIMEOUT 300
  # The renderer's GPU probe runs the graphics drivers, whose loaders keep
  # small allocations after unloading their modules (not ours).
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_server_e2e_tests)
  target_compile_definitions(tarvel_server_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(tarvel_server_e2e_tests tarvel)
endif()

find_package(X11 REQUIRED)
# Two monitors: the server's output and a virtual display beside it, in a
# framebuffer wide enough for both.
kx_add_test(tarvel_workspace_e2e_tests
  SOURCES tarvel_workspace_test.cpp
  LIBS kx::platform_socket kx::platform_monitors kx::common_qor_monitors kx::json kx::base kx::x11_probe X11::Xrandr
  LABELS gui
  XVFB_SCREEN 3840x1080x24
  # The graphics drivers' loaders keep small allocations after unloading
  # their modules (not ours).
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_workspace_e2e_tests)
  target_compile_definitions(tarvel_workspace_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>"
    TARVEL_TEST_SCENE="${CMAKE_SOURCE_DIR}/engine/tests/fixtures/red_square.gltf")
  target_include_directories(tarvel_workspace_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
  add_dependencies(tarvel_workspace_e2e_tests tarvel)
endif()

# Screens in space: a monitor captured onto a screen, the pointer on it and
# the end of the renderer with the last screen, on both back ends, and the
# native mode's refit after a window resize. Two monitors as above.
kx_add_test(tarvel_screens_e2e_tests
  SOURCES tarvel_screens_test.cpp
  LIBS kx::platform_socket kx::platform_monitors kx::ipc_messages kx::common_qor_monitors kx::json kx::base
       kx::x11_probe X11::Xrandr
  LABELS gui
  XVFB_SCREEN 3840x1080x24
  # The graphics drivers' loaders keep small allocations after unloading
  # their modules (not ours).
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_screens_e2e_tests)
  target_compile_definitions(tarvel_screens_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  target_include_directories(tarvel_screens_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
  add_dependencies(tarvel_screens_e2e_tests tarvel)
endif()

# Passthrough in the real binary, with the synthetic camera (KX_CAMERA_BACKEND).
kx_add_test(tarvel_passthrough_e2e_tests
  SOURCES tarvel_passthrough_test.cpp
  LIBS kx::platform_socket kx::base kx::x11_probe
  LABELS gui
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_passthrough_e2e_tests)
  target_compile_definitions(tarvel_passthrough_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(tarvel_passthrough_e2e_tests tarvel)
endif()

# The settings window "⚙" in the real binary: drawn, opened with XTest, and a
# slider dragged with XTest reaches the settings file.
kx_add_test(tarvel_panel_e2e_tests
  SOURCES tarvel_panel_test.cpp
  LIBS kx::platform_socket kx::base kx::x11_probe
  LABELS gui
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_panel_e2e_tests)
  target_compile_definitions(tarvel_panel_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(tarvel_panel_e2e_tests tarvel)
endif()

# Virtual displays and the display sync with the real renderer on a real
# Xorg (dummy video driver), which keeps the pointer on its outputs' pictures.
kx_add_test(tarvel_xorg_e2e_tests
  SOURCES tarvel_xorg_test.cpp
  LIBS kx::platform_socket kx::platform_monitors kx::ipc_messages kx::common_qor_monitors kx::json kx::base
       kx::x11_probe X11::Xrandr
  LABELS gui xorg
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_xorg_e2e_tests)
  target_compile_definitions(tarvel_xorg_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  target_include_directories(tarvel_xorg_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
  add_dependencies(tarvel_xorg_e2e_tests tarvel)
endif()

# A captured monitor at rest: the server's output (captured) and a virtual
# display beside it where the renderer draws, in a framebuffer wide enough
# for both.
kx_add_test(tarvel_still_monitor_e2e_tests
  SOURCES tarvel_still_monitor_test.cpp
  LIBS kx::platform_monitors kx::common_qor_monitors kx::json kx::base X11::X11 X11::Xrandr
  LABELS gui
  XVFB_SCREEN 3840x1080x24
  # The graphics drivers' loaders keep small allocations after unloading
  # their modules (not ours).
  ENV ASAN_OPTIONS=detect_leaks=0)
if(TARGET tarvel_still_monitor_e2e_tests)
  target_compile_definitions(tarvel_still_monitor_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  target_include_directories(tarvel_still_monitor_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
  add_dependencies(tarvel_still_monitor_e2e_tests tarvel)
endif()
