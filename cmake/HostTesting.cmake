# A console program that loads the built VST3 module through the framework's own
# VST3 hosting, as a host does. Used for the Linux and the Windows host tests.
function(orvex_add_host_test target sources_glob)
    juce_add_console_app(${target} PRODUCT_NAME "${target}")
    file(GLOB _orvex_host_sources CONFIGURE_DEPENDS "${sources_glob}")
    target_sources(${target} PRIVATE ${_orvex_host_sources})
    target_compile_definitions(${target} PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=0)
    target_include_directories(${target} PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
        "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE
        juce::juce_audio_processors
        juce::juce_recommended_config_flags
        GTest::gtest)
    add_dependencies(${target} Orvex_VST3)
endfunction()
