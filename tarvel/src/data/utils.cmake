# Pieces of the workspace that several plugins share (engine types).
add_library(kx_tarvel_utils STATIC utils.cpp)
add_library(kx::tarvel_utils ALIAS kx_tarvel_utils)
target_include_directories(kx_tarvel_utils PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
target_link_libraries(kx_tarvel_utils PUBLIC kx::engine)
