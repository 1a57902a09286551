# Glasses reports decoded per second, per driver.
kx_add_bench(ar_drivers_decode_bench SOURCES ar_drivers_decode_bench.cpp LIBS kx::ar_drivers)
