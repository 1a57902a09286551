# Glasses report parsers: arbitrary device bytes must never crash a parser
# or make it read past the report.
foreach(brand xreal_air xreal_one rokid nreal rayneo zembra)
  kx_add_fuzzer(fuzz_ar_drivers_${brand}
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ar_drivers_${brand}.cpp
    LIBS kx::ar_drivers)
endforeach()
