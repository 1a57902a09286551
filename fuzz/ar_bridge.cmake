# The OpenTrack datagram reader and the calibration file reader.
kx_add_fuzzer(fuzz_ar_bridge_opentrack
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ar_bridge/opentrack_fuzz.cpp
  LIBS kx::ar_drivers)
kx_add_fuzzer(fuzz_ar_bridge_calibration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ar_bridge/calibration_fuzz.cpp
  LIBS kx::ar_bridge)
