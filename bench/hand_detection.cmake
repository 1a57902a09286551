# Hand detection: palm and landmark passes per second, and their GFLOP/s
# beside the machine's sgemm GFLOP/s through the same BLAS, same threads.
if(TARGET kx_hand_detection)
  kx_add_bench(hand_detection_bench SOURCES hand_detection_bench.cpp LIBS kx::hand_detection NO_BENCHMARK_MAIN)
  if(TARGET hand_detection_bench)
    target_link_libraries(hand_detection_bench PRIVATE benchmark::benchmark ${KX_OPENBLAS_LIBRARY})
    target_include_directories(hand_detection_bench PRIVATE ${KX_OPENBLAS_INCLUDE_DIR})
  endif()
endif()
