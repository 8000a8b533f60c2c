# Run after a test program is built (cmake -P): asks it for its tests with their labels and
# time-outs (--pavrel_list_labels), finds for each the unit whose source it is written in, and
# writes the file that ctest reads: one test for each, with its labels, its time-out and its
# unit's working folder and environment.
#   -D PROGRAM=<test program> -D UNITS=<its units file> -D OUTPUT=<file for ctest>
#   -D BUILD_DIR=<the build folder, which the program's file names are relative to>
#   -D TIMEOUT=<the default time-out> -D TIMEOUT_SCALE=<what the build's time-outs are multiplied by>
cmake_minimum_required(VERSION 3.25)
include(${UNITS})

# Each unit's sources as absolute paths.
foreach(unit ${units})
    set(absolute)
    foreach(source ${${unit}_sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${${unit}_dir}" NORMALIZE)
        list(APPEND absolute "${source}")
    endforeach()
    set(${unit}_sources "${absolute}")
endforeach()

set(listing "${OUTPUT}.labels")
file(REMOVE "${listing}")
execute_process(COMMAND "${PROGRAM}" "--pavrel_list_labels=${listing}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
if(NOT result EQUAL 0 OR NOT EXISTS "${listing}")
    message(FATAL_ERROR "${PROGRAM} could not list its tests and their labels (${result}):\n"
        "${output}")
endif()

# One line a test: name, file, labels (separated by ","), time-out, separated by tabs. Names and
# labels hold no ";", which would split the line.
file(STRINGS "${listing}" lines)
set(script "")
foreach(line ${lines})
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
        message(FATAL_ERROR "${PROGRAM} listed a test as [==[${line}]==]")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 labels)
    list(GET fields 3 timeout)
    string(REPLACE "," ";" labels "${labels}")
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${BUILD_DIR}" NORMALIZE)
    set(found "")
    foreach(unit ${units})
        if(file IN_LIST ${unit}_sources)
            set(found ${unit})
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${name} is written in ${file}, a file of none of the units of "
            "${PROGRAM}")
    endif()
    if(timeout EQUAL 0)
        set(timeout ${TIMEOUT})
    endif()
    math(EXPR timeout "${timeout} * ${TIMEOUT_SCALE}")
    set(properties "LABELS [==[${labels}]==] TIMEOUT ${timeout}")
    string(APPEND properties
        " WORKING_DIRECTORY [==[${${found}_work}]==]"
        " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    if(NOT ${found}_environment STREQUAL "")
        string(APPEND properties " ENVIRONMENT [==[${${found}_environment}]==]")
    endif()
    string(APPEND script
        "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
