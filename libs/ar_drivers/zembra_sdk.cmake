# Tests of the Zembra SDK back end against a fake glasses SDK library, built
# complete and without two of its exports.
if(KX_TESTS)
  foreach(variant fake_glasses_sdk fake_glasses_sdk_partial)
    add_library(${variant} SHARED tests/fake_glasses_sdk/fake_glasses_sdk.cpp)
    target_include_directories(${variant} PRIVATE ${PROJECT_SOURCE_DIR}/glasses/include tests/fake_glasses_sdk)
    target_link_libraries(${variant} PRIVATE Threads::Threads)
    set_target_properties(${variant} PROPERTIES CXX_VISIBILITY_PRESET hidden
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fake_glasses_sdk)
  endforeach()
  target_compile_definitions(fake_glasses_sdk_partial PRIVATE FAKE_GLASSES_SDK_PARTIAL)
endif()

kx_add_test(ar_drivers_zembra_sdk_tests
  SOURCES tests/zembra_sdk_test.cpp
  LIBS kx::ar_drivers ${CMAKE_DL_LIBS}
  LABELS unit threads)
if(TARGET ar_drivers_zembra_sdk_tests)
  add_dependencies(ar_drivers_zembra_sdk_tests fake_glasses_sdk fake_glasses_sdk_partial)
  target_include_directories(ar_drivers_zembra_sdk_tests PRIVATE tests/fake_glasses_sdk)
  target_compile_definitions(ar_drivers_zembra_sdk_tests PRIVATE
    FAKE_GLASSES_SDK="$<TARGET_FILE:fake_glasses_sdk>"
    FAKE_GLASSES_SDK_PARTIAL="$<TARGET_FILE:fake_glasses_sdk_partial>")
endif()
