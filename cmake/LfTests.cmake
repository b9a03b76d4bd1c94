include(GoogleTest)

# lf_add_test_binary(<name> LABEL <unit|loopback|gui|e2e> [GUI] SOURCES ... LIBS ...)
# One binary per subsystem and label; every TEST becomes a CTest test carrying
# the label. GUI binaries get the JUCE test environment (message thread,
# lenient X error handler) and need a display to run.
function(lf_add_test_binary name)
  cmake_parse_arguments(T "GUI" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(TARGET lf_tsan_suppressions)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:lf_tsan_suppressions>)
  endif()
  lf_warnings(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE lf_gui_test_main ${T_LIBS} GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  # Listing the tests takes a fraction of a second, but far longer on a
  # loaded machine or under a sanitizer; the default bound of 5 s is not
  # a limit worth failing a run on.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()
