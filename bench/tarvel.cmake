# Pose server latency and CPU use, measured on the real `tarvel` binary.
kx_add_bench(tarvel_pose_server_bench
  SOURCES tarvel_pose_server_bench.cpp
  LIBS kx::base
  NO_BENCHMARK_MAIN)
if(TARGET tarvel_pose_server_bench)
  target_include_directories(tarvel_pose_server_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(tarvel_pose_server_bench PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
  add_dependencies(tarvel_pose_server_bench tarvel)
endif()

# Monitor capture throughput (XShm), also with the upload to the OpenGL back
# end, beside memcpy; starts its own Xvfb.
kx_add_bench(gpu_capture_bench
  SOURCES gpu_capture_bench.cpp
  LIBS tarvel_gpu_capture kx::engine_gpu
  NO_BENCHMARK_MAIN)
if(TARGET gpu_capture_bench)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_EPOXY REQUIRED IMPORTED_TARGET epoxy)
  target_link_libraries(gpu_capture_bench PRIVATE PkgConfig::BENCH_EPOXY)
endif()
