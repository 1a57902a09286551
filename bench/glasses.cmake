# glasses: IMU reports parsed and delivered per second.
if(TARGET sim_hidapi)
  kx_add_bench(glasses_imu_bench SOURCES glasses_imu_bench.cpp LIBS glasses_codec glasses_core sim_hidapi)
endif()
