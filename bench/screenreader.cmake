# screen-reader-bench: the program's CPU time with Orca listening and without, on Xvfb, 1 MiB streamed from the module simulator into the Terminal page.
add_executable(screen-reader-bench ${CMAKE_CURRENT_LIST_DIR}/ScreenReaderBench.cpp)
target_link_libraries(screen-reader-bench PRIVATE nm_gui nm_simulator nm_testsupport nm_test_screen_reader Qt6::Test)
target_compile_definitions(screen-reader-bench PRIVATE NM_CONSTRUCT_SAMPLE="${PROJECT_SOURCE_DIR}/tests/config/data/QM41_1.2.3.dvcon")
