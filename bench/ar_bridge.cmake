# Orientation filters per sample, and the bridge's CPU use at 1 000 samples/s.
kx_add_bench(ar_bridge_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ar_bridge/ar_bridge_bench.cpp
  LIBS kx::ar_bridge)
