# Expat reads every stored tree (state blocks, preset files, the settings file): it
# keeps its element nesting on the heap and refuses malformed encoding by itself.
# The Linux build takes Debian's shared library, which gets the distribution's
# security fixes.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    find_package(EXPAT REQUIRED)
endif()
