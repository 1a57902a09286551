# glasses: packet framing (V1, V2) and IMU payload parsers.
# Targets are named fuzz_<name> so scripts/fuzz-smoke finds and runs them.
kx_add_fuzzer(fuzz_glasses_packet SOURCES glasses_packet_fuzzer.cpp LIBS glasses_codec)
kx_add_fuzzer(fuzz_glasses_imu SOURCES glasses_imu_fuzzer.cpp LIBS glasses_codec)
kx_add_fuzzer(fuzz_glasses_calibration SOURCES glasses_calibration_fuzzer.cpp LIBS glasses_codec)
