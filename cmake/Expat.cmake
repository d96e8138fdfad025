# Expat reads every stored tree (state blocks, preset files, the settings file): it
# keeps its element nesting on the heap and refuses malformed encoding by itself.
# The Linux build takes Debian's shared library, which gets the distribution's
# security fixes.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    find_package(EXPAT REQUIRED)
    return()
endif()

# The Windows module links the static Expat that scripts/build-windows.sh builds
# from Debian's source package, so it needs no libexpat DLL.
set(ORVEX_WIN_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build-win-deps/prefix"
    CACHE PATH "Install prefix of the static MinGW libpng, libjpeg and Expat")

find_library(ORVEX_WIN_EXPAT_LIBRARY NAMES libexpat.a
    PATHS "${ORVEX_WIN_DEPS_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORVEX_WIN_EXPAT_LIBRARY OR NOT EXISTS "${ORVEX_WIN_DEPS_PREFIX}/include/expat.h")
    message(FATAL_ERROR "static Expat not found in ${ORVEX_WIN_DEPS_PREFIX}: "
                        "run scripts/build-windows.sh")
endif()

add_library(EXPAT::EXPAT STATIC IMPORTED)
# XML_STATIC: without it expat.h declares the functions as imported from a DLL.
set_target_properties(EXPAT::EXPAT PROPERTIES
    IMPORTED_LOCATION "${ORVEX_WIN_EXPAT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORVEX_WIN_DEPS_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
