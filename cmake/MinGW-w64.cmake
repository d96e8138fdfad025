# Cross toolchain for the 64-bit Windows module: MinGW-w64 with the posix thread
# model (JUCE needs std::mutex and std::thread) and a fully static runtime, so
# the DLL depends on Windows system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVEX_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only; programs (juceaide,
# code generators) are the build machine's own. The fonts folder is a root too
# so the installed fonts the module embeds are found where they are.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVEX_MINGW_TRIPLE} /usr/share/fonts)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

foreach(_orvex_link_type EXE SHARED MODULE)
    set(CMAKE_${_orvex_link_type}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# The JUCE package config lives in the build machine's multiarch folder, which a
# cross find_package never searches.
if(NOT DEFINED JUCE_DIR)
    file(GLOB _orvex_juce_configs "/usr/lib/*-linux-gnu/cmake/JUCE-*/JUCEConfig.cmake")
    if(_orvex_juce_configs)
        list(GET _orvex_juce_configs 0 _orvex_juce_config)
        get_filename_component(_orvex_juce_dir "${_orvex_juce_config}" DIRECTORY)
        set(JUCE_DIR "${_orvex_juce_dir}" CACHE PATH "Folder of JUCEConfig.cmake")
    endif()
endif()
