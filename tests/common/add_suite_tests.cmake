# Writes the CTest tests of a test program, run by `cmake -P` after the program is built: each
# runs the program once for up to four tests of one GoogleTest suite, so the test command starts
# a program per few tests instead of per test (a sanitizer build spends most of a short test's
# time starting up and checking for leaks at the end), while a slow suite still spreads over
# several programs that run side by side.
#
#   -D PROGRAM=<test program> -D LABEL=<CTest label> -D OUTPUT=<file to write>
#   -D ENVIRONMENT=<NAME=value entries separated by "|">

set(tests_per_program 4)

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

# Names the CTest test of Tests (full names), part Part of Parts of Suite.
function(add_program_test suite part parts tests)
    set(name "${LABEL}:${suite}")
    if(parts GREATER 1)
        string(APPEND name " (${part}/${parts})")
    endif()
    list(LENGTH tests count)
    string(REPLACE ";" ":" filter "${tests}")
    # As long as each of its tests may take on a loaded machine, where a four-ESC flash on the
    # sanitizer build runs at a fraction of a core, and a little more; the bigger first.
    math(EXPR timeout "60 + 240 * ${count}")
    string(APPEND content
        "add_test([=[${name}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${filter}]=])\n"
        "set_tests_properties([=[${name}]=] PROPERTIES LABELS [=[${LABEL}]=] COST ${count} "
        "TIMEOUT ${timeout} ENVIRONMENT [=[${environment}]=])\n")
    set(content "${content}" PARENT_SCOPE)
endfunction()

# A suite line ends its name with "." (a typed suite's line goes on with a comment); the lines of
# its tests follow, indented, each name followed by a comment for a parameterised test.
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(tests_${suite})
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
        list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
    endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
    list(LENGTH tests_${suite} count)
    math(EXPR parts "(${count} + ${tests_per_program} - 1) / ${tests_per_program}")
    foreach(part RANGE 1 ${parts})
        math(EXPR first "(${part} - 1) * ${tests_per_program}")
        list(SUBLIST tests_${suite} ${first} ${tests_per_program} tests)
        add_program_test("${suite}" ${part} ${parts} "${tests}")
    endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
