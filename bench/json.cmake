# The JSON codec against nlohmann::json on the same messages and settings file.
kx_add_bench(bench_json SOURCES json_codec.cpp LIBS kx::json NO_BENCHMARK_MAIN)
if(TARGET bench_json)
  target_link_libraries(bench_json PRIVATE benchmark::benchmark)
endif()
