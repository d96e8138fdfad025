# The 64-bit Windows module, cross-built with cmake/MinGW-w64.cmake (see
# scripts/build-windows.sh). Nothing here applies to the Linux build.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    return()
endif()

# GCC for 64-bit Windows cannot keep the stack 32-byte aligned, so the AVX2 lanes'
# spilled registers must never be moved with the aligned instructions.
target_compile_options(Orvex PRIVATE -Wa,-muse-unaligned-vector-move)

# The unit tests and benchmarks run on the build machine; the cross build makes
# the module and the Windows host test that loads it under Wine.
set(ORVEX_BUILD_TESTS OFF)
set(ORVEX_BUILD_BENCHMARKS OFF)

# JUCE on Windows always compiles its PNG and JPEG loaders, and Debian's JUCE
# takes zlib, libpng and libjpeg from the system: static MinGW builds of them,
# in ORVEX_WIN_DEPS_PREFIX (cmake/Expat.cmake, the first to need it, sets it).

foreach(_orvex_lib IN ITEMS png16 jpeg)
    string(TOUPPER "${_orvex_lib}" _orvex_var)
    find_library(ORVEX_WIN_${_orvex_var}_LIBRARY NAMES lib${_orvex_lib}.a
        PATHS "${ORVEX_WIN_DEPS_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ORVEX_WIN_${_orvex_var}_LIBRARY)
        message(FATAL_ERROR "static lib${_orvex_lib} not found in ${ORVEX_WIN_DEPS_PREFIX}: "
                            "run scripts/build-windows.sh")
    endif()
endforeach()
# The static archive, so the module needs no zlib1.dll.
find_library(ORVEX_WIN_ZLIB_LIBRARY NAMES libz.a REQUIRED)

add_library(OrvexWindowsImageLibs INTERFACE)
# The jpeglib.h wrapper comes first: it gives the framework's JPEG namespace its
# own `boolean` before the real header is read.
target_include_directories(OrvexWindowsImageLibs INTERFACE
    "${CMAKE_SOURCE_DIR}/cmake/windows/include"
    "${ORVEX_WIN_DEPS_PREFIX}/include")
target_link_libraries(OrvexWindowsImageLibs INTERFACE
    "${ORVEX_WIN_PNG16_LIBRARY}" "${ORVEX_WIN_JPEG_LIBRARY}" "${ORVEX_WIN_ZLIB_LIBRARY}")

target_link_libraries(Orvex PRIVATE OrvexWindowsImageLibs)

# A Release module ships without its symbol table.
target_link_options(Orvex_VST3 PRIVATE $<$<CONFIG:Release>:-s>)

# The Windows host test: JUCE's VST3 hosting in a console program, run under
# Wine by tests/windows/run-wine-tests.sh (registered in the Linux build's ctest).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

orvex_add_host_test(OrvexWindowsHostTest "${CMAKE_SOURCE_DIR}/tests/windows/*.cpp")
target_link_libraries(OrvexWindowsHostTest PRIVATE OrvexWindowsImageLibs)
