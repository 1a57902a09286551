# End-to-end tests of the renderer program.
kx_add_test(tarvel_server_e2e_tests
  SOURCES tarvel_server_test.cpp
  LIBS kx::platform_socket kx::base
  LABELS integration
  TIMEOUT 300)
if(TARGET tarvel_server_e2e_tests)
  target_compile_definitions(tarvel_server_e2e_tests PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(tarvel_server_e2e_tests tarvel)
endif()
