# xsimd (header-only) gives the voice its SIMD lanes and vectorised math. The Linux
# build finds it among the system headers; the Windows cross build gets a folder that
# holds only xsimd's headers, never the build machine's /usr/include.
find_path(ORVEX_XSIMD_INCLUDE_DIR xsimd/xsimd.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)

if(CMAKE_CROSSCOMPILING)
    set(_orvex_xsimd_only "${CMAKE_BINARY_DIR}/xsimd-include")
    file(MAKE_DIRECTORY "${_orvex_xsimd_only}")
    if(NOT EXISTS "${_orvex_xsimd_only}/xsimd")
        file(CREATE_LINK "${ORVEX_XSIMD_INCLUDE_DIR}/xsimd" "${_orvex_xsimd_only}/xsimd" SYMBOLIC)
    endif()
    target_include_directories(Orvex SYSTEM PUBLIC "${_orvex_xsimd_only}")
endif()
