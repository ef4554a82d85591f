# terminal-bench: streams 1 MiB through a pseudo-terminal into the Terminal page.
add_executable(terminal-bench ${CMAKE_CURRENT_LIST_DIR}/TerminalBench.cpp)
target_link_libraries(terminal-bench PRIVATE nm_gui util)
