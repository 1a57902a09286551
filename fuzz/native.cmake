# Reply frames and records of the native bridge, as the control application
# reads them from the library.
kx_add_fuzzer(fuzz_native_reply
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_reply_fuzz.cpp
  LIBS kx::bridge_wire)
