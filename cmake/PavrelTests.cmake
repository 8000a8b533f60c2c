# How every component registers its GoogleTest programs with ctest: one default time-out, and
# labels that say what a test needs, so that a run can pick what it can afford:
#   unit     in this process only, fast (`ctest -L unit` is the quick loop while working)
#   process  starts other processes (the host, the scheme service, writers it kills, ...)
#   x11      needs an X server and a tray host
#   slow     takes seconds on its own (stress and crash tests)
#   threads  the threaded and cross-process tests that the ThreadSanitizer build runs
# A program whose tests differ registers them in groups, each with a gtest filter; the groups of
# one program must not overlap.
include(GoogleTest)

set(PAVREL_TEST_TIMEOUT 120 CACHE STRING "The default time-out of one test, in seconds")
# Sanitized programs run several times slower; their time-outs grow alike.
set(test_timeout_scale 1)
if(PAVREL_SANITIZE STREQUAL "thread")
    set(test_timeout_scale 5)
elseif(PAVREL_SANITIZE)
    set(test_timeout_scale 3)
endif()

# Everything the whole suite runs, and what the ThreadSanitizer run needs: a sanitizer build makes
# these targets only (`cmake --build build-asan --target pavrel_tests`).
add_custom_target(pavrel_tests)
add_custom_target(pavrel_thread_tests)

set(PAVREL_TEST_LABELS unit process x11 slow threads)

# pavrel_discover_tests(<target> LABELS <label>... [FILTER <gtest filter>] [TIMEOUT <seconds>]
#                       [ENVIRONMENT <NAME=value>...])
function(pavrel_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER;TIMEOUT" "LABELS;ENVIRONMENT")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "pavrel_discover_tests(${target}): unknown ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_LABELS)
        message(FATAL_ERROR "pavrel_discover_tests(${target}): every test needs a label")
    endif()
    foreach(label ${arg_LABELS})
        if(NOT label IN_LIST PAVREL_TEST_LABELS)
            message(FATAL_ERROR "pavrel_discover_tests(${target}): unknown label ${label}")
        endif()
    endforeach()
    set(timeout ${PAVREL_TEST_TIMEOUT})
    if(arg_TIMEOUT)
        set(timeout ${arg_TIMEOUT})
    endif()
    math(EXPR timeout "${timeout} * ${test_timeout_scale}")
    set(filter)
    if(arg_FILTER)
        set(filter TEST_FILTER ${arg_FILTER})
    endif()
    # Labels and the environment are lists, which the properties of gtest_discover_tests cannot
    # carry; a file of our own, read by ctest right after the discovered tests, sets them.
    get_property(group GLOBAL PROPERTY pavrel_test_groups)
    if(NOT group)
        set(group 0)
    endif()
    math(EXPR group "${group} + 1")
    set_property(GLOBAL PROPERTY pavrel_test_groups ${group})
    set(tests pavrel_group_${group})
    # A test's name is its GoogleTest name (a parameterised one ends in its parameter's name or
    # index): the printed parameter values would make names hundreds of characters long, and
    # names that change from build to build where a value holds a pointer.
    gtest_discover_tests(${target} ${filter}
        TEST_LIST ${tests}
        NO_PRETTY_TYPES NO_PRETTY_VALUES
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${timeout})
    set(properties "LABELS [==[${arg_LABELS}]==]")
    if(arg_ENVIRONMENT)
        string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
    endif()
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_group${group}_properties.cmake)
    # A group whose filter matches no test is a mistake in the filter (a program that is not built
    # defines no list at all).
    file(WRITE ${properties_file}
        "if(${tests})\n"
        "    set_tests_properties(\${${tests}} PROPERTIES ${properties})\n"
        "elseif(DEFINED ${tests})\n"
        "    message(WARNING \"${target}: no test matches [==[${arg_FILTER}]==]\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
    add_dependencies(pavrel_tests ${target})
    if("threads" IN_LIST arg_LABELS)
        add_dependencies(pavrel_thread_tests ${target})
    endif()
endfunction()
