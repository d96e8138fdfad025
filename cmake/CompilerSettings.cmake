# Language level and the floating-point rules the DSP depends on.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# The voice is exact to the single-precision step: no contraction into FMA,
# no fast-math reassociation, whatever the optimiser would like.
add_compile_options(-ffp-contract=off -fno-fast-math)

set(ORVEX_SANITIZE "" CACHE STRING "Sanitizers to build with: address;undefined or thread")
if(ORVEX_SANITIZE)
    string(REPLACE ";" "," _orvex_sanitizers "${ORVEX_SANITIZE}")
    add_compile_options(-fsanitize=${_orvex_sanitizers} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${_orvex_sanitizers})
    # UndefinedBehaviorSanitizer otherwise reports and carries on, and the test passes.
    if(ORVEX_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
