# ostrell_add_test(NAME name SOURCES ... LIBS ... [TIMEOUT seconds] [LABELS ...])
# One GoogleTest program, run by CTest as one test (under Wine in a Windows cross
# build, through CMAKE_CROSSCOMPILING_EMULATOR).
function(ostrell_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # A test that opens windows (label `display`) gets a virtual display under Wine
  # (cmake/wine-run.sh); the display tests take turns.
  if(CMAKE_CROSSCOMPILING AND "display" IN_LIST T_LABELS)
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT OSTRELL_WINE_DISPLAY=1)
    set_property(TEST ${T_NAME} APPEND PROPERTY RESOURCE_LOCK wine-display)
  endif()
endfunction()
