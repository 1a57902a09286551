# File names made from outside text must always name one file in the folder.
kx_add_fuzzer(fuzz_safe_file_name
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/safe_file_name_fuzz.cpp
  LIBS kx::persistent)
