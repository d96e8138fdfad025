# The framework's VST3 client is compiled from a copy of its sources with the
# patches in cmake/patches applied, in the order of their names: each mends a way
# in which the client mishandles what a host hands it. Only the copy is changed;
# the installed framework is left alone.
find_program(ORVEX_PATCH_PROGRAM patch REQUIRED)

set(_orvex_client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_orvex_staging "${CMAKE_BINARY_DIR}/patched-juce-staging/juce_audio_plugin_client")
set(_orvex_patched "${CMAKE_BINARY_DIR}/patched-juce/juce_audio_plugin_client")
file(GLOB _orvex_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/patches/*.patch")
list(SORT _orvex_patches)
# A changed patch configures again, as an added or removed one does.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_orvex_patches})

# The client's relative includes reach its utility folder, so that comes along.
file(REMOVE_RECURSE "${_orvex_staging}")
file(COPY "${_orvex_client}/VST3" "${_orvex_client}/utility"
          "${_orvex_client}/juce_audio_plugin_client_VST3.cpp"
     DESTINATION "${_orvex_staging}")

foreach(_orvex_patch IN LISTS _orvex_patches)
    execute_process(
        COMMAND "${ORVEX_PATCH_PROGRAM}" --batch --forward --quiet -p1
                -d "${_orvex_staging}" -i "${_orvex_patch}"
        RESULT_VARIABLE _orvex_patch_result
        OUTPUT_VARIABLE _orvex_patch_output
        ERROR_VARIABLE _orvex_patch_output)
    if(NOT _orvex_patch_result EQUAL 0)
        message(FATAL_ERROR "${_orvex_patch} does not apply to ${_orvex_client}:\n${_orvex_patch_output}")
    endif()
endforeach()

# The framework's own headers include some of these files too, and #pragma once must see one
# file, not two: a file the patches leave alone is a link to the framework's. A patched file
# is written only when its content changed, so it is then newer than the objects built from it.
file(GLOB_RECURSE _orvex_staged RELATIVE "${_orvex_staging}" "${_orvex_staging}/*")
foreach(_orvex_file IN LISTS _orvex_staged)
    if(_orvex_file MATCHES "\\.(orig|rej)$")
        continue()
    endif()
    set(_orvex_target "${_orvex_patched}/${_orvex_file}")
    get_filename_component(_orvex_target_folder "${_orvex_target}" DIRECTORY)
    file(MAKE_DIRECTORY "${_orvex_target_folder}")
    file(SHA256 "${_orvex_staging}/${_orvex_file}" _orvex_staged_hash)
    file(SHA256 "${_orvex_client}/${_orvex_file}" _orvex_original_hash)
    if(_orvex_staged_hash STREQUAL _orvex_original_hash)
        file(CREATE_LINK "${_orvex_client}/${_orvex_file}" "${_orvex_target}" SYMBOLIC)
    else()
        # Never written through a link into the framework.
        if(IS_SYMLINK "${_orvex_target}")
            file(REMOVE "${_orvex_target}")
        endif()
        configure_file("${_orvex_staging}/${_orvex_file}" "${_orvex_target}" COPYONLY)
    endif()
endforeach()

get_target_property(_orvex_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _orvex_client_sources
     REPLACE "^${_orvex_client}/juce_audio_plugin_client_VST3\\.cpp$"
             "${_orvex_patched}/juce_audio_plugin_client_VST3.cpp")
if(NOT "${_orvex_patched}/juce_audio_plugin_client_VST3.cpp" IN_LIST _orvex_client_sources)
    message(FATAL_ERROR "the framework's VST3 client source was not found in ${_orvex_client}")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_orvex_client_sources}")
