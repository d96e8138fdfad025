find_package(GTest REQUIRED)
include(GoogleTest)

# Unit tests: one program over the shared code.
file(GLOB ORVEX_UNIT_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/*.cpp")
add_executable(OrvexTests "${CMAKE_SOURCE_DIR}/tests/TestMain.cpp" ${ORVEX_UNIT_TEST_SOURCES})
orvex_use_shared_code(OrvexTests)
target_include_directories(OrvexTests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(OrvexTests PRIVATE GTest::gtest GTest::gmock)
gtest_discover_tests(OrvexTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

# Host test: a real VST3 client (JUCE's own hosting) that loads the built bundle.
juce_add_console_app(OrvexHostTest PRODUCT_NAME "OrvexHostTest")
file(GLOB ORVEX_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/host/*.cpp")
target_sources(OrvexHostTest PRIVATE ${ORVEX_HOST_TEST_SOURCES})
target_compile_definitions(OrvexHostTest PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_include_directories(OrvexHostTest PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(OrvexHostTest PRIVATE
    juce::juce_audio_processors
    juce::juce_recommended_config_flags
    GTest::gtest)
add_dependencies(OrvexHostTest Orvex_VST3)
add_test(NAME OrvexHostTest
    COMMAND OrvexHostTest "--bundle=$<TARGET_FILE:Orvex_VST3>")
set_tests_properties(OrvexHostTest PROPERTIES TIMEOUT 600)

include(cmake/WineTests.cmake)
