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
