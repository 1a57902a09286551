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

# The real host program with the real control application, native services
# library and the scripted renderer, under Xvfb with room for virtual
# displays.
if(KX_TESTS AND TARGET kelmoxr AND TARGET kelmoxr_app AND TARGET fake_tarvel)
  find_package(nlohmann_json REQUIRED)
  find_package(X11 REQUIRED)
  kx_add_test(app_host_e2e_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app_host_e2e_test.cpp
    LIBS kx::platform_x11_testing X11::X11 X11::Xrandr X11::Xtst nlohmann_json::nlohmann_json
    LABELS gui
    XVFB_SCREEN 4096x1440x24
    TIMEOUT 600)
  target_include_directories(app_host_e2e_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/host/tests ${PROJECT_SOURCE_DIR}/platform/monitors/tests)
  target_compile_definitions(app_host_e2e_tests PRIVATE
    KX_KELMOXR_BIN="$<TARGET_FILE:kelmoxr>"
    KX_FAKE_APP_LIB="$<TARGET_FILE:kelmoxr_app>"
    KX_APP_LIBRARY="$<TARGET_FILE:kelmoxr_app>"
    KX_NATIVE_LIBRARY="$<TARGET_FILE:kelmoxr_native>"
    KX_SCRIPTED_RENDERER="$<TARGET_FILE:fake_tarvel>")
  add_dependencies(app_host_e2e_tests kelmoxr kelmoxr_app kelmoxr_native fake_tarvel)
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
