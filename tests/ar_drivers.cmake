# Zembra glasses end to end: the renderer's bridge with the real driver
# factory, the SDK back end and the glasses library's test copy
# (glasses/sim/libglasses.so) over the simulated hidapi.
#
# sim_hidapi comes first on the link line, so the process's hid_* symbols
# are the simulation's: the factory's own HID enumeration and the library
# loaded at run time see the same simulated glasses.
if(KX_TESTS AND TARGET glasses_sim)
  kx_add_test(zembra_sdk_e2e_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zembra_sdk_e2e_test.cpp
    LIBS sim_hidapi kx::ar_bridge kx::ar_drivers
    LABELS integration threads
    TIMEOUT 120)
  add_dependencies(zembra_sdk_e2e_tests glasses_sim)
  target_include_directories(zembra_sdk_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/glasses/tests)
  target_compile_definitions(zembra_sdk_e2e_tests PRIVATE GLASSES_SIM_LIBRARY="$<TARGET_FILE:glasses_sim>")
endif()
