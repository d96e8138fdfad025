# The cross-built Windows module (scripts/build-windows.sh), checked from the
# Linux build: its PE tables with the MinGW objdump, and the Windows host test
# under Wine. Always registered: the module and the tools are looked for when the
# tests run, so the order of the Linux and the Windows builds does not matter.
# Without a module the tests are reported as skipped.
set(ORVEX_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-win"
    CACHE PATH "Build folder of the cross-built Windows module to test under Wine")

set(_orvex_win_runner "${CMAKE_SOURCE_DIR}/tests/windows/run-if-built.sh")
# The runner's own exit code for "no module to test".
set(_orvex_win_skip 77)

add_test(NAME OrvexWindowsModuleImports
    COMMAND "${_orvex_win_runner}" imports "${ORVEX_WINDOWS_BUILD_DIR}")
add_test(NAME OrvexWineHostTest
    COMMAND "${_orvex_win_runner}" wine "${ORVEX_WINDOWS_BUILD_DIR}")
set_tests_properties(OrvexWindowsModuleImports OrvexWineHostTest PROPERTIES
    SKIP_RETURN_CODE ${_orvex_win_skip})
set_tests_properties(OrvexWineHostTest PROPERTIES TIMEOUT 300)

# The runner itself, against stand-in build folders and tools: skipped without a
# module, failed when a tool is missing, run when both are there.
add_test(NAME OrvexWindowsTestRunner
    COMMAND "${CMAKE_SOURCE_DIR}/tests/windows/test-run-if-built.sh" "${_orvex_win_runner}")
