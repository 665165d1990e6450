include(GoogleTest)
find_package(GTest REQUIRED)

# Every test runs inside tests/run-in-world.sh, which gives it a fresh
# temp folder holding its own store, autostart folder, runtime folder and
# record files, so no test can reach the machine's own store or power it off.
set(QUENVARD_WORLD ${CMAKE_SOURCE_DIR}/tests/run-in-world.sh)

function(quenvard_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quenvard_test_support GTest::gmock)
  target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/qt_printers.h)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QUENVARD_WORLD})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # SERIAL: tests that drive a real display run alone, so their input
  # events are not starved by a neighbour's load.
  if(ARG_SERIAL)
    set(serial TRUE)
  else()
    set(serial FALSE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${serial})
endfunction()
