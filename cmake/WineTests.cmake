# The cross-built Windows module (scripts/build-windows.sh), checked from the
# Linux build: its PE tables with the MinGW objdump, and the Windows host test
# under Wine. Registered only when that build and the tools are there.
set(ORVEX_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-win"
    CACHE PATH "Build folder of the cross-built Windows module to test under Wine")

set(_orvex_win_module "${ORVEX_WINDOWS_BUILD_DIR}/Orvex_artefacts/Release/VST3/Orvex.vst3")
set(_orvex_win_host "${ORVEX_WINDOWS_BUILD_DIR}/OrvexWindowsHostTest_artefacts/Release/OrvexWindowsHostTest.exe")

find_program(ORVEX_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
find_program(ORVEX_WINE wine)

if(ORVEX_MINGW_OBJDUMP AND EXISTS "${_orvex_win_module}")
    add_test(NAME OrvexWindowsModuleImports
        COMMAND "${CMAKE_SOURCE_DIR}/tests/windows/check-module-imports.sh"
                "${ORVEX_MINGW_OBJDUMP}" "${_orvex_win_module}")
endif()

if(ORVEX_WINE AND EXISTS "${_orvex_win_module}" AND EXISTS "${_orvex_win_host}")
    add_test(NAME OrvexWineHostTest
        COMMAND "${CMAKE_SOURCE_DIR}/tests/windows/run-wine-tests.sh"
                "${_orvex_win_host}" "${_orvex_win_module}")
    set_tests_properties(OrvexWineHostTest PROPERTIES TIMEOUT 300)
endif()
