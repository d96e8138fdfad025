# Binary data compiled into the module. Hidden visibility keeps the resource
# symbols out of the module's exports.
file(GLOB ORVEX_RESOURCE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/source/resources/*.png")

# "Arial" is not on a Linux machine: the metric-compatible Liberation Sans is
# embedded from the installed package (fonts-liberation2) instead, never copied
# into the repository.
set(ORVEX_LIBERATION_FONT_DIRS
    /usr/share/fonts/truetype/liberation2
    /usr/share/fonts/truetype/liberation)
find_file(ORVEX_LIBERATION_SANS_REGULAR LiberationSans-Regular.ttf
    PATHS ${ORVEX_LIBERATION_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
find_file(ORVEX_LIBERATION_SANS_BOLD LiberationSans-Bold.ttf
    PATHS ${ORVEX_LIBERATION_FONT_DIRS} NO_DEFAULT_PATH REQUIRED)
list(APPEND ORVEX_RESOURCE_FILES "${ORVEX_LIBERATION_SANS_REGULAR}" "${ORVEX_LIBERATION_SANS_BOLD}")

juce_add_binary_data(OrvexResources
    HEADER_NAME OrvexBinaryData.h
    NAMESPACE OrvexBinaryData
    SOURCES ${ORVEX_RESOURCE_FILES})
set_target_properties(OrvexResources PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
