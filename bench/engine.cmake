# Engine: per-frame overhead of a schedule, CPU use of an idle minimal runner.
kx_add_bench(engine_schedule_bench SOURCES engine_schedule_bench.cpp LIBS kx::engine)
kx_add_bench(engine_idle_bench SOURCES engine_idle_bench.cpp LIBS kx::engine NO_BENCHMARK_MAIN)
# Render back end: image upload throughput and frame time (run under xvfb-run).
kx_add_bench(engine_render_bench SOURCES engine_render_bench.cpp LIBS kx::engine_gpu NO_BENCHMARK_MAIN)
