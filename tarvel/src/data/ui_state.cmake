# The in-renderer panel's transient state (header only).
add_library(kx_tarvel_ui_state INTERFACE)
add_library(kx::tarvel_ui_state ALIAS kx_tarvel_ui_state)
target_include_directories(kx_tarvel_ui_state INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(kx_tarvel_ui_state INTERFACE kx::tarvel_keys kx::common_qor)
