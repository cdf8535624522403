# Fails when one of the programs holds the path at which the build put a library: a program
# that loaded a library from the build folder would run whatever another user of a shared build
# folder (one under /tmp) put there. Run by CTest as `cmake -P`.
#
#   -D PATH_IN_BUILD=<the library's path> -D PROGRAMS=<programs, separated by "|">

string(REPLACE "|" ";" programs "${PROGRAMS}")
# A path of a build holds no regular-expression characters but these.
string(REPLACE "." "\\." pattern "${PATH_IN_BUILD}")
string(REPLACE "+" "\\+" pattern "${pattern}")
foreach(program ${programs})
    file(STRINGS "${program}" found LIMIT_COUNT 1 REGEX "${pattern}")
    if(found)
        message(FATAL_ERROR "${program} holds the build's path ${PATH_IN_BUILD}")
    endif()
    message(STATUS "${program}: no build path")
endforeach()
