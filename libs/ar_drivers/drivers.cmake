# The driver interface, shared HID access, detection and the drivers.
find_package(glm REQUIRED)

add_library(kx_ar_drivers STATIC
  src/core/brand_drivers.cpp
  src/core/detection.cpp
  src/core/glasses_driver.cpp
  src/core/hid_manager.cpp
  src/core/orientation.cpp
  src/remote/opentrack.cpp
  src/remote/remote_driver.cpp
)
add_library(kx::ar_drivers ALIAS kx_ar_drivers)
target_include_directories(kx_ar_drivers PUBLIC include)
target_link_libraries(kx_ar_drivers PUBLIC kx::base kx::platform_hid kx::ar_driver_records kx::json glm::glm)

kx_add_test(ar_drivers_tests
  SOURCES
    tests/detection_test.cpp
    tests/driver_interface_test.cpp
    tests/remote_opentrack_test.cpp
  LIBS kx::ar_drivers
  LABELS unit threads)

kx_add_test(ar_drivers_remote_socket_tests
  SOURCES tests/remote_socket_test.cpp
  LIBS kx::ar_drivers
  LABELS integration threads)
