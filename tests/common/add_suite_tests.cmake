# Writes one CTest test per GoogleTest suite of a test program, run by `cmake -P` after the
# program is built: each test runs the program once with a filter for its suite, so the test
# command starts a program per suite instead of per test (a sanitizer build spends most of a
# short test's time starting up and checking for leaks at the end).
#
#   -D PROGRAM=<test program> -D LABEL=<CTest label> -D OUTPUT=<file to write>
#   -D ENVIRONMENT=<NAME=value entries separated by "|">

string(REPLACE "|" ";" environment "${ENVIRONMENT}")
foreach(entry ${environment})
    string(REGEX MATCH "^([^=]+)=(.*)$" matched "${entry}")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed: ${result}")
endif()

# A suite line ends its name with "." (a typed suite's line goes on with a comment); the lines of
# its tests follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(count_${suite} 0)
    elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
        math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
    # As long as each of its tests may take on its own, and a little more.
    math(EXPR timeout "60 + 120 * ${count_${suite}}")
    string(APPEND content
        "add_test([=[${LABEL}:${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
        "set_tests_properties([=[${LABEL}:${suite}]=] PROPERTIES LABELS [=[${LABEL}]=] "
        "TIMEOUT ${timeout} ENVIRONMENT [=[${environment}]=])\n")
endforeach()
file(WRITE "${OUTPUT}" "${content}")
