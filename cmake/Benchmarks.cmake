find_package(benchmark REQUIRED)

file(GLOB ORVEX_BENCHMARK_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/benchmarks/*.cpp")
add_executable(OrvexBenchmarks ${ORVEX_BENCHMARK_SOURCES})
orvex_use_shared_code(OrvexBenchmarks)
target_include_directories(OrvexBenchmarks PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(OrvexBenchmarks PRIVATE benchmark::benchmark)
