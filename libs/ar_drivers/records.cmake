# The glasses events and commands and the glasses configuration records.
add_library(kx_ar_driver_records STATIC
  src/records/config.cpp
  src/records/events.cpp
)
add_library(kx::ar_driver_records ALIAS kx_ar_driver_records)
target_include_directories(kx_ar_driver_records PUBLIC include)
target_link_libraries(kx_ar_driver_records PUBLIC kx::base kx::json)

kx_add_test(ar_driver_records_tests
  SOURCES tests/records_events_test.cpp tests/records_json_test.cpp
  LIBS kx::ar_driver_records kx::json_testing)
