# The control application with the real renderer: started from the program
# folder the build lays out, linked through the real native services library.
if(KX_TESTS AND TARGET kx_app_test_support AND TARGET kx_app_runtime)
  kx_add_test(app_tarvel_e2e_tests
    SOURCES ${KX_APP_TEST_MAIN} ${CMAKE_CURRENT_SOURCE_DIR}/app_tarvel_e2e_test.cpp
    LIBS kx_app_test_support kx::platform_socket
    LABELS integration
    TIMEOUT 300
    ENV QT_QPA_PLATFORM=offscreen)
  target_compile_definitions(app_tarvel_e2e_tests PRIVATE KX_APP_PROGRAM_DIR="${KX_APP_PROGRAM_DIR}")
  add_dependencies(app_tarvel_e2e_tests kx_app_runtime)
endif()

# The control application as the host loads it, linked from the same parts,
# with one step added from outside through the linker (--wrap): once its
# renderer link listens it starts the real renderer as a pose server. In a
# folder of its own, named as the host looks for it.
if(KX_TESTS AND TARGET kelmoxr_app AND TARGET kx_app_start)
  get_target_property(kx_app_link_items kelmoxr_app LINK_LIBRARIES)
  add_library(kx_app_pose_server_start MODULE
    ${PROJECT_SOURCE_DIR}/app/kelmoxr_app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app_pose_server_start.cpp)
  target_link_libraries(kx_app_pose_server_start PRIVATE ${kx_app_link_items} kx::common_qor)
  target_link_options(kx_app_pose_server_start PRIVATE -Wl,--wrap=_ZN2kx3app8AppShell5startEv)
  if(NOT KX_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    target_link_options(kx_app_pose_server_start PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(kx_app_pose_server_start PROPERTIES
    OUTPUT_NAME kelmoxr_app
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/pose_server_app)
endif()

# Tests of the real host program with the real control application and
# native services library, and the scripted renderer (or the real one,
# started by the control application), under Xvfb with room for virtual
# displays:
#   app_host_e2e_tests     the start, links, the renderer link and closing;
#   app_journey_e2e_tests  a new user's whole way through the screens, as a
#                          person clicks it, under a window manager; a
#                          screenshot per page in Testing/journey of the
#                          build tree.
if(KX_TESTS AND TARGET kelmoxr AND TARGET kelmoxr_app AND TARGET fake_tarvel AND TARGET kx_app_pose_server_start
   AND TARGET kx_app_runtime)
  find_package(nlohmann_json REQUIRED)
  find_package(X11 REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  foreach(name host journey)
    kx_add_test(app_${name}_e2e_tests
      SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_${name}_e2e_test.cpp
      LIBS kx::platform_x11_testing X11::X11 X11::Xrandr X11::Xtst nlohmann_json::nlohmann_json Qt6::Gui
      LABELS gui
      XVFB_SCREEN 4096x1440x24
      TIMEOUT 600)
    target_include_directories(app_${name}_e2e_tests PRIVATE
      ${PROJECT_SOURCE_DIR}/host/tests ${PROJECT_SOURCE_DIR}/platform/monitors/tests)
    target_compile_definitions(app_${name}_e2e_tests PRIVATE
      KX_KELMOXR_BIN="$<TARGET_FILE:kelmoxr>"
      KX_FAKE_APP_LIB="$<TARGET_FILE:kelmoxr_app>"
      KX_APP_LIBRARY="$<TARGET_FILE:kelmoxr_app>"
      KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>"
      KX_SCRIPTED_RENDERER="$<TARGET_FILE:fake_tarvel>"
      KX_POSE_SERVER_APP_LIBRARY="$<TARGET_FILE:kx_app_pose_server_start>"
      KX_APP_BINARIES_DIR="${KX_APP_PROGRAM_DIR}/binaries"
      KX_JOURNEY_SHOTS="${CMAKE_BINARY_DIR}/Testing/journey")
    add_dependencies(app_${name}_e2e_tests kelmoxr kelmoxr_app kelmoxr_native fake_tarvel kx_app_pose_server_start
      kx_app_runtime)
    target_link_libraries(app_${name}_e2e_tests PRIVATE kx::platform_monitors)
  endforeach()
  # The host test's cases that need free outputs, on a real Xorg (they skip under Xvfb).
  add_test(NAME app_host_xorg_e2e_tests
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/xorg-run --dir ${CMAKE_CURRENT_BINARY_DIR}/app_host_xorg_e2e_tests.xorg
            -- $<TARGET_FILE:app_host_e2e_tests> --gtest_filter=AppHostOnXorg.*)
  set_tests_properties(app_host_xorg_e2e_tests PROPERTIES LABELS "gui;xorg" TIMEOUT 600)
endif()

# The workspace screen with the real renderer: a fixed grid of new virtual
# displays (RandR monitors, room for two right of the 1920x1080 output).
if(KX_TESTS AND TARGET kx_app_workspace AND TARGET kx_app_screen_testing AND TARGET kx_app_runtime)
  kx_add_test(app_workspace_e2e_tests
    SOURCES ${KX_APP_TEST_MAIN} ${CMAKE_CURRENT_SOURCE_DIR}/app_workspace_e2e_test.cpp
      ${PROJECT_SOURCE_DIR}/app/services/tests/x11_desktop_env.cpp
    LIBS kx_app_workspace kx_app_workspace_controls kx_app_screen_testing
    LABELS integration gui
    XVFB_SCREEN 6144x1440x24
    TIMEOUT 300
    ENV QT_QPA_PLATFORM=offscreen)
  find_package(X11 REQUIRED)
  target_include_directories(app_workspace_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/monitors/tests)
  target_link_libraries(app_workspace_e2e_tests PRIVATE X11::X11 X11::Xrandr)
  target_compile_definitions(app_workspace_e2e_tests PRIVATE KX_APP_PROGRAM_DIR="${KX_APP_PROGRAM_DIR}")
  add_dependencies(app_workspace_e2e_tests kx_app_runtime)
endif()

# Game mode's screens in the control application: the feature screens over
# the running services, the scripted renderer's command line, and the
# OpenTrack handler on the real renderer from the program folder.
if(KX_TESTS AND TARGET kx_app_screen_testing AND TARGET kx_game_mode_views AND TARGET kx_app_runtime)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GME_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  kx_add_test(game_mode_e2e_tests
    SOURCES ${KX_APP_TEST_MAIN} ${CMAKE_CURRENT_SOURCE_DIR}/game_mode_e2e_test.cpp
    LIBS kx_game_mode_views kx_app_screen_testing kx::platform_socket PkgConfig::GME_HTTPLIB
    LABELS integration
    TIMEOUT 300
    ENV QT_QPA_PLATFORM=offscreen)
  target_include_directories(game_mode_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/app/modules/game_mode/tests)
  target_compile_definitions(game_mode_e2e_tests PRIVATE KX_APP_PROGRAM_DIR="${KX_APP_PROGRAM_DIR}")
  add_dependencies(game_mode_e2e_tests kx_app_runtime)
endif()
