# terminal-bench: streams 1 MiB from the module simulator into the Terminal page.
add_executable(terminal-bench ${CMAKE_CURRENT_LIST_DIR}/TerminalBench.cpp)
target_link_libraries(terminal-bench PRIVATE nm_gui nm_simulator)
