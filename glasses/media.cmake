# glasses: the camera provider and the statistics reporter, joined to the
# library built in CMakeLists.txt.
#
# The camera runs on the system's V4L2 devices in libglasses.so and on
# synthetic cameras in its test copy sim/libglasses.so: the choice is which
# object defines default_video_devices(), made at link time like the hidapi
# seam.
find_package(OpenSSL REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_library(KX_MBEDX509 mbedx509 REQUIRED)
set(GLASSES_MEDIA_LIBS PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto ${KX_MBEDX509} ${KX_MBEDCRYPTO})

add_library(glasses_media OBJECT
  src/camera/camera_provider.cpp
  src/exports_camera.cpp
  src/stats/stat_report.cpp
  src/stats/stat_settings.cpp
  src/stats/stat_transport.cpp
  src/stats/stat_reporter.cpp
  src/exports_stats.cpp
)
add_dependencies(glasses_media glasses_flatbuffers)
target_include_directories(glasses_media PUBLIC include src src/calibration src/camera src/stats ${GLASSES_GENERATED})
target_link_libraries(glasses_media PUBLIC ${GLASSES_MEDIA_LIBS} yaml-cpp kx::platform_v4l2)
set_target_properties(glasses_media PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(glasses_media_system OBJECT src/camera/video_devices_default.cpp)
target_include_directories(glasses_media_system PRIVATE src/camera)
target_link_libraries(glasses_media_system PRIVATE kx::platform_v4l2)
set_target_properties(glasses_media_system PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

target_sources(glasses PRIVATE $<TARGET_OBJECTS:glasses_media> $<TARGET_OBJECTS:glasses_media_system>)
target_link_libraries(glasses PRIVATE ${GLASSES_MEDIA_LIBS} kx::platform_v4l2)

if(KX_TESTS OR KX_BENCH)
  add_library(glasses_media_synthetic INTERFACE)
  target_include_directories(glasses_media_synthetic INTERFACE src/camera)
  target_link_libraries(glasses_media_synthetic INTERFACE kx::platform_v4l2_fake)
  add_library(glasses_media_synthetic_system OBJECT src/camera/video_devices_synthetic_default.cpp)
  target_include_directories(glasses_media_synthetic_system PRIVATE src/camera)
  target_link_libraries(glasses_media_synthetic_system PRIVATE kx::platform_v4l2 kx::platform_v4l2_fake)
  set_target_properties(glasses_media_synthetic_system PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  target_sources(glasses_sim PRIVATE $<TARGET_OBJECTS:glasses_media> $<TARGET_OBJECTS:glasses_media_synthetic_system>)
  target_link_libraries(glasses_sim PRIVATE ${GLASSES_MEDIA_LIBS} kx::platform_v4l2 kx::platform_v4l2_fake)
endif()

kx_add_test(glasses_media_tests
  SOURCES tests/camera_provider_test.cpp tests/stats_report_test.cpp
  LIBS glasses_codec glasses_core glasses_media glasses_media_system glasses_media_synthetic sim_hidapi
  LABELS unit threads)

# HTTPS against loopback servers with certificates made at test time.
kx_add_test(glasses_stats_https_tests
  SOURCES tests/stats_https_test.cpp
  LIBS glasses_codec glasses_core glasses_media glasses_media_system sim_hidapi
  LABELS integration
  TIMEOUT 120)

kx_add_test(glasses_media_e2e_tests
  SOURCES tests/camera_stats_e2e_test.cpp
  LIBS sim_hidapi vessa_vio PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto ${KX_MBEDCRYPTO} ${CMAKE_DL_LIBS}
  LABELS integration threads
  TIMEOUT 120)
if(TARGET glasses_media_e2e_tests)
  add_dependencies(glasses_media_e2e_tests glasses_sim)
  target_include_directories(glasses_media_e2e_tests PRIVATE include tests)
  target_compile_definitions(glasses_media_e2e_tests PRIVATE GLASSES_SIM_LIBRARY="$<TARGET_FILE:glasses_sim>")
endif()

kx_add_test(glasses_camera_shipped_tests
  SOURCES tests/camera_shipped_test.cpp
  LIBS ${CMAKE_DL_LIBS}
  LABELS integration
  TIMEOUT 60)
if(TARGET glasses_camera_shipped_tests)
  add_dependencies(glasses_camera_shipped_tests glasses)
  target_include_directories(glasses_camera_shipped_tests PRIVATE include)
  target_compile_definitions(glasses_camera_shipped_tests PRIVATE GLASSES_LIBRARY="$<TARGET_FILE:glasses>")
endif()

# The camera provider's worker, stop and restart again under ThreadSanitizer
# (run as the task manager's: without address randomisation where allowed).
if(KX_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  # The V4L2 layer is compiled in here too, so its accesses are watched.
  set(KX_V4L2_DIR ${PROJECT_SOURCE_DIR}/platform/v4l2)
  add_executable(glasses_camera_tsan tests/camera_provider_test.cpp src/camera/camera_provider.cpp src/log.cpp
    ${KX_V4L2_DIR}/src/v4l2.cpp ${KX_V4L2_DIR}/src/v4l2_linux.cpp ${KX_V4L2_DIR}/src/v4l2_fake.cpp)
  target_include_directories(glasses_camera_tsan PRIVATE include src src/camera ${KX_V4L2_DIR}/include)
  target_compile_options(glasses_camera_tsan PRIVATE -fsanitize=thread -g -O1)
  target_link_options(glasses_camera_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(glasses_camera_tsan PRIVATE GTest::gtest GTest::gtest_main)
  add_test(NAME glasses_camera_tsan
    COMMAND sh -c "if setarch \"$(uname -m)\" -R true 2>/dev/null; then exec setarch \"$(uname -m)\" -R \"$0\"; else exec \"$0\"; fi"
            $<TARGET_FILE:glasses_camera_tsan>)
  set_tests_properties(glasses_camera_tsan PROPERTIES LABELS unit TIMEOUT 300
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endif()
