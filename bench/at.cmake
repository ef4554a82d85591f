# at-bench: the AT command round trip against the module simulator.
add_executable(at-bench ${CMAKE_CURRENT_LIST_DIR}/AtBench.cpp)
target_link_libraries(at-bench PRIVATE nm_core nm_simulator)
