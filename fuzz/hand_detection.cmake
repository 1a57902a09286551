# Weight packs: the reader bounds every size and count it reads.
if(TARGET kx_hand_runtime)
  kx_add_fuzzer(fuzz_hand_pack
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hand_pack_fuzz.cpp
    LIBS kx::hand_runtime)
endif()
