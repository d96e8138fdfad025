find_package(GTest REQUIRED)
include(GoogleTest)

# Unit tests: one program over the shared code.
file(GLOB ORVEX_UNIT_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/*.cpp")
# The frozen scalar voice that the engine's SIMD path is compared against.
file(GLOB ORVEX_REFERENCE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/reference/*.cpp")
add_executable(OrvexTests "${CMAKE_SOURCE_DIR}/tests/TestMain.cpp" ${ORVEX_UNIT_TEST_SOURCES} ${ORVEX_REFERENCE_SOURCES})
orvex_use_shared_code(OrvexTests)
target_include_directories(OrvexTests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(OrvexTests PRIVATE GTest::gtest GTest::gmock)
gtest_discover_tests(OrvexTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Host test: a real VST3 client (JUCE's own hosting) that loads the built bundle.
orvex_add_host_test(OrvexHostTest "${CMAKE_SOURCE_DIR}/tests/host/*.cpp")
# The host test replaces the allocation functions to count a thread's heap use; the
# module it loads binds to them only if the executable exports them. Under AddressSanitizer
# or ThreadSanitizer it counts through the sanitizer's hook instead (tests/Sanitizers.h).
if(NOT ORVEX_SANITIZE MATCHES "address|thread")
    foreach(_orvex_alloc_fn malloc calloc realloc reallocarray memalign aligned_alloc posix_memalign valloc pvalloc)
        target_link_options(OrvexHostTest PRIVATE "LINKER:--export-dynamic-symbol=${_orvex_alloc_fn}")
    endforeach()
endif()
add_test(NAME OrvexHostTest
    COMMAND OrvexHostTest "--bundle=$<TARGET_FILE:Orvex_VST3>")
set_tests_properties(OrvexHostTest PROPERTIES TIMEOUT 600)

include(cmake/WineTests.cmake)
