# The JSON codec: arbitrary bytes into representative records and the
# generic Value, with a write/read round trip for whatever reads.
kx_add_fuzzer(fuzz_json_reader SOURCES json_reader.cpp LIBS kx::json)
