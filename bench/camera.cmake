# Frame conversion throughput of the camera library, beside memcpy of the
# same bytes.
kx_add_bench(bench_camera_convert
  SOURCES camera_convert_bench.cpp
  LIBS kx::camera_capture)
if(TARGET bench_camera_convert)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BENCH_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
  target_link_libraries(bench_camera_convert PRIVATE PkgConfig::BENCH_TURBOJPEG)
endif()
