# The brand drivers: one folder per device family under src/, each with its
# wire formats in include/ar_drivers/<brand>_packets.hpp.
target_sources(kx_ar_drivers PRIVATE
  src/xreal_air/packets.cpp
  src/xreal_air/mcu.cpp
  src/xreal_air/driver.cpp
  src/rayneo/packets.cpp
  src/rayneo/driver.cpp
  src/rokid/packets.cpp
  src/rokid/driver.cpp
  src/nreal/packets.cpp
  src/nreal/driver.cpp
  src/zembra/packets.cpp
  src/zembra/driver.cpp
  src/zembra/glasses_library.cpp
  src/zembra/sdk_channels.cpp
  src/zembra/sdk_driver.cpp
  src/zembra/sdk_settings.cpp
  src/zembra/sdk_stats.cpp
  src/xreal_one/packets.cpp
  src/xreal_one/driver.cpp
)
# The Zembra SDK back end binds the glasses library's exports by name: it
# takes their signatures from the library's header and needs the dynamic
# loader, never the library itself.
find_package(Threads REQUIRED)
target_include_directories(kx_ar_drivers PRIVATE ${PROJECT_SOURCE_DIR}/glasses/include)
target_link_libraries(kx_ar_drivers PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

# The tests write device replies themselves; zlib's CRC-32 stands apart
# from the drivers' own.
find_package(ZLIB REQUIRED)
kx_add_test(ar_drivers_brand_tests
  SOURCES
    tests/xreal_air_test.cpp
    tests/rayneo_driver_test.cpp
    tests/rokid_driver_test.cpp
    tests/nreal_light_test.cpp
    tests/zembra_driver_test.cpp
  LIBS kx::ar_drivers ZLIB::ZLIB
  LABELS unit threads)

kx_add_test(ar_drivers_xreal_one_tests
  SOURCES tests/xreal_one_driver_test.cpp
  LIBS kx::ar_drivers
  LABELS integration threads)
