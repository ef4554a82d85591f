# xmodem-bench: a 256 KiB image over a 115200-baud paced pseudo-terminal, ours against lrzsz's sx.
add_executable(xmodem-bench ${CMAKE_CURRENT_LIST_DIR}/XmodemBench.cpp)
target_include_directories(xmodem-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/firmware ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(xmodem-bench PRIVATE nm_core nm_simulator)
