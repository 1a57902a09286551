# glasses: packet framing (V1, V2) and IMU payload parsers.
kx_add_fuzzer(glasses_packet_fuzzer SOURCES glasses_packet_fuzzer.cpp LIBS glasses_codec)
kx_add_fuzzer(glasses_imu_fuzzer SOURCES glasses_imu_fuzzer.cpp LIBS glasses_codec)
kx_add_fuzzer(glasses_calibration_fuzzer SOURCES glasses_calibration_fuzzer.cpp LIBS glasses_codec)
