# Pose server latency and CPU use, measured on the real `tarvel` binary.
kx_add_bench(tarvel_pose_server_bench
  SOURCES tarvel_pose_server_bench.cpp
  LIBS kx::common_qor kx::base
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

# Benchmarks that run the real `tarvel` binary under the current X server
# (run them under xvfb-run; see each file): the workspace's frame loop (CPU
# use of a still workspace, frames shown against frames captured while a
# captured monitor changes) and pose to photon (a datagram to the remote pose
# source until the renderer's window shows the turned view).
find_package(X11 REQUIRED)
foreach(bench tarvel_workspace_bench tarvel_pose_to_photon_bench)
  kx_add_bench(${bench}
    SOURCES ${bench}.cpp
    LIBS kx::platform_monitors kx::common_qor_monitors kx::json kx::base X11::X11 X11::Xrandr
    NO_BENCHMARK_MAIN)
  if(TARGET ${bench})
    target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/platform/monitors/tests)
    target_compile_definitions(${bench} PRIVATE TARVEL_BIN="$<TARGET_FILE:tarvel>")
    add_dependencies(${bench} tarvel)
  endif()
endforeach()
