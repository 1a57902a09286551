# The driver interface, shared HID access, detection and the drivers.
find_package(glm REQUIRED)

add_library(kx_ar_drivers STATIC
  src/core/glasses_driver.cpp
  src/core/hid_manager.cpp
  src/core/orientation.cpp
)
add_library(kx::ar_drivers ALIAS kx_ar_drivers)
target_include_directories(kx_ar_drivers PUBLIC include)
target_link_libraries(kx_ar_drivers PUBLIC kx::base kx::platform_hid glm::glm)

kx_add_test(ar_drivers_tests
  SOURCES
    tests/driver_interface_test.cpp
  LIBS kx::ar_drivers)
