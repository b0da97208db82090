# Run as a script after a GoogleTest program is linked: writes the CTest file that adds one test
# per suite of TEST_EXECUTABLE (each runs the suite's tests in one process) to OUT.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests: ${status}\n${listing}")
endif()
# A suite's line is the only one that does not start with a blank: "Suite." or, typed or
# parameterised, "Prefix/Suite.  # TypeParam = ...".
string(REGEX MATCHALL "(^|\n)[^ \n][^ \n]*\\." suites "${listing}")
set(tests "")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" name "${suite}")
  string(APPEND tests "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}*]==])\n")
endforeach()
file(WRITE ${OUT} "${tests}")
