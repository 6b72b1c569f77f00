# The native tests of the Windows build, run under Wine by ./x test windows (ctest with
# wine-run.sh as the emulator). Discovered when ctest runs, not at build time, so that the build
# itself never starts Wine.
include(GoogleTest)
set(QUELT_TESTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests")

add_library(quelt_test_support STATIC "${QUELT_TESTS_DIR}/support/temp_home.cpp")
target_include_directories(quelt_test_support PUBLIC "${QUELT_TESTS_DIR}")
target_link_libraries(quelt_test_support PUBLIC GTest::gtest)

function(quelt_windows_test target)
  cmake_parse_arguments(TEST "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${target} ${TEST_SOURCES})
  target_link_libraries(${target} PRIVATE ${TEST_LIBRARIES} quelt_test_support)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${TEST_TIMEOUT}
                       LABELS windows)
endfunction()

# The seam's contract, the same test as on Linux; the test program is its own child process.
quelt_windows_test(quelt_platform_tests TIMEOUT 120
  SOURCES "${QUELT_TESTS_DIR}/platform_test.cpp"
  LIBRARIES quelt_platform GTest::gtest)

# What only Windows has: command-line quoting, the job, known folders, the Run key, devices.
quelt_windows_test(quelt_win32_platform_tests TIMEOUT 120
  SOURCES "${QUELT_TESTS_DIR}/win32/platform_win32_test.cpp"
  LIBRARIES quelt_platform GTest::gtest shell32 advapi32)

# Storage (data directory, back-end log, detection log) and the reflections export, on real
# files under a temporary profile.
quelt_windows_test(quelt_records_tests TIMEOUT 120
  SOURCES "${QUELT_TESTS_DIR}/data_dir_test.cpp" "${QUELT_TESTS_DIR}/backend_log_test.cpp"
          "${QUELT_TESTS_DIR}/detection_log_test.cpp" "${QUELT_TESTS_DIR}/detector_contract_test.cpp"
          "${QUELT_TESTS_DIR}/reflections_export_test.cpp"
  LIBRARIES quelt_storage quelt_export GTest::gtest_main)

# The supervisor with the stand-in detector (quelt.exe) as its real child process.
quelt_windows_test(quelt_detector_tests TIMEOUT 180
  SOURCES "${QUELT_TESTS_DIR}/win32/detector_win32_test.cpp"
  LIBRARIES quelt_detector GTest::gtest_main)
# Under Wine the host's files are on drive Z:.
if(CMAKE_HOST_UNIX)
  set(QUELT_STANDIN_DIR_FOR_TESTS "Z:${QUELT_STANDIN_DIR}")
else()
  set(QUELT_STANDIN_DIR_FOR_TESTS "${QUELT_STANDIN_DIR}")
endif()
target_compile_definitions(quelt_detector_tests PRIVATE QUELT_RESOURCE_DIR="${QUELT_STANDIN_DIR_FOR_TESTS}")
add_dependencies(quelt_detector_tests quelt_standin quelt_helper_detector)

# A detector that starts a helper of its own, for the test that stop ends both.
add_executable(quelt_helper_detector "${QUELT_TESTS_DIR}/win32/helper_detector.cpp")
