# terminal-bench: the program's memory at a full terminal display, and 1 MiB streamed from the module simulator into the Terminal page.
add_executable(terminal-bench ${CMAKE_CURRENT_LIST_DIR}/TerminalBench.cpp)
target_link_libraries(terminal-bench PRIVATE nm_gui nm_simulator nm_testsupport)
target_compile_definitions(terminal-bench PRIVATE NM_CONSTRUCT_SAMPLE="${PROJECT_SOURCE_DIR}/tests/config/data/QM41_1.2.3.dvcon")
