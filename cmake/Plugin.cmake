# The plug-in: one shared-code target (Orvex) that the VST3, the Standalone app,
# the tests and the benchmarks all link.
juce_add_plugin(Orvex
    COMPANY_NAME "Solvarin"
    PRODUCT_NAME "Orvex"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE SLVN
    PLUGIN_CODE ORVX
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    FORMATS VST3 Standalone
    VST3_CATEGORIES Instrument Synth)

file(GLOB_RECURSE ORVEX_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/source/*.cpp"
    "${CMAKE_SOURCE_DIR}/source/*.h")
target_sources(Orvex PRIVATE ${ORVEX_SOURCES})
target_include_directories(Orvex PUBLIC "${CMAKE_SOURCE_DIR}/source")

include(cmake/Resources.cmake)

target_compile_definitions(Orvex
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=0)

# The JUCE modules are linked privately: they compile their sources into this
# target only, and tests and benchmarks reuse them through orvex_use_shared_code.
target_link_libraries(Orvex
    PRIVATE
        OrvexResources
        EXPAT::EXPAT
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# A missing symbol must fail the build, not the host that loads the module.
target_link_options(Orvex_VST3 PRIVATE -Wl,--no-undefined)

# Lets a test or benchmark program link the shared code without compiling the
# JUCE modules again.
function(orvex_use_shared_code target)
    target_link_libraries(${target} PRIVATE Orvex)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Orvex,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Orvex,COMPILE_DEFINITIONS>)
endfunction()

include(cmake/HostTesting.cmake)
