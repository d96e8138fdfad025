# Binary data compiled into the module. Hidden visibility keeps the resource
# symbols out of the module's exports.
file(GLOB ORVEX_RESOURCE_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/source/resources/*.png")
if(NOT ORVEX_RESOURCE_FILES)
    set(ORVEX_RESOURCE_FILES "${CMAKE_SOURCE_DIR}/source/resources/README.txt")
endif()
juce_add_binary_data(OrvexResources
    HEADER_NAME OrvexBinaryData.h
    NAMESPACE OrvexBinaryData
    SOURCES ${ORVEX_RESOURCE_FILES})
set_target_properties(OrvexResources PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    POSITION_INDEPENDENT_CODE ON)
