# open-bench: Open in the main dialog against an instantly answering module.
add_executable(open-bench ${CMAKE_CURRENT_LIST_DIR}/OpenBench.cpp)
target_link_libraries(open-bench PRIVATE nm_gui nm_simulator nm_testsupport)
target_compile_definitions(open-bench PRIVATE NM_CONSTRUCT_SAMPLE="${PROJECT_SOURCE_DIR}/tests/config/data/QM41_1.2.3.dvcon")
