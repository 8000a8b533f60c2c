# How every component registers its GoogleTest programs with ctest. A test file says what its
# tests need, one line per suite (PAVREL_SUITE_LABELS, platform/testing/test_labels.h), and the
# build asks each program for its tests with their labels and time-outs once it is linked, so that
# no build file names a test or a filter:
#   unit     in this process only, fast (`ctest -L unit` is the quick loop while working)
#   process  starts other processes (the host, the scheme service, writers it kills, ...)
#   x11      needs an X server and a tray host
#   slow     takes seconds on its own (stress and crash tests)
#   threads  the threaded and cross-process tests that the ThreadSanitizer build runs
# A component's tests are few programs (pavrel_test_unit below), each made of units; a test belongs
# to the unit whose source it is written in, which gives it its working folder and environment.
# ctest runs each test in a process of its own, named as the test is (no parameter bytes).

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

# --- test programs ---------------------------------------------------------------------------------
# Test code is built less optimised than the system's own: it builds much faster, and a test's
# speed is not what it measures (the benchmarks are). The system's code keeps the build's flags.
function(pavrel_test_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
endfunction()

# --- precompiled headers -------------------------------------------------------------------------
# Reading GoogleTest, GoogleMock, Qt and the standard library is much of what compiling a test
# file costs. Every unit reuses one of two precompiled headers, made once in each build folder:
# the tests', and for units on Qt the tests' with Qt's widgets.
set(pavrel_test_headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string>
    <thread> <vector>)
if(BUILD_TESTING)
    find_package(Qt6 REQUIRED COMPONENTS Widgets)
    set(source ${CMAKE_BINARY_DIR}/pavrel_test_headers.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// Compiled for the precompiled headers only.\n")
    add_library(pavrel_test_headers OBJECT ${source})
    target_link_libraries(pavrel_test_headers PRIVATE GTest::gmock GTest::gtest)
    target_precompile_headers(pavrel_test_headers PRIVATE ${pavrel_test_headers})
    add_library(pavrel_qt_test_headers OBJECT ${source})
    # Not Qt's test library: its headers read a definition that names each target's build folder.
    target_link_libraries(pavrel_qt_test_headers PRIVATE GTest::gmock GTest::gtest Qt6::Widgets)
    target_precompile_headers(pavrel_qt_test_headers PRIVATE ${pavrel_test_headers}
        <QApplication> <QImage> <QTimer> <QWidget>)
    foreach(target pavrel_test_headers pavrel_qt_test_headers)
        pavrel_test_code(${target})
    endforeach()
endif()

# Whether <target> is built on Qt's widgets: whether they are among what it links, directly or
# through the libraries it links.
function(pavrel_uses_qt target result)
    set(seen)
    set(pending ${target})
    set(${result} FALSE PARENT_SCOPE)
    while(pending)
        list(POP_FRONT pending item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(item STREQUAL "Qt6::Widgets")
            set(${result} TRUE PARENT_SCOPE)
            return()
        endif()
        if(NOT TARGET ${item} OR item MATCHES "::")
            continue()
        endif()
        get_target_property(type ${item} TYPE)
        set(links)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${item} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link ${links})
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            list(APPEND pending ${link})
        endforeach()
    endwhile()
endfunction()

# --- unity builds ----------------------------------------------------------------------------------
# A unit's test files are compiled a few at a time as one file: what they share (the project's
# headers, GoogleTest's templates instantiated for the same types) is read and compiled once per
# batch, not once per file. A file's names at namespace level must therefore differ from those of
# the other files of its unit. PAVREL_UNITY_BUILD=OFF compiles each file alone, which also shows
# a file that leans on what an earlier file of its batch included.
option(PAVREL_UNITY_BUILD "Compile test files in batches" ON)
set(PAVREL_TEST_UNITY_BATCH 8 CACHE STRING "How many test files of a unit compile as one")

# pavrel_test_unit(<unit> PROGRAM <program> <sources>... [ENVIRONMENT <NAME=value>...])
# The tests of one area, compiled on their own (an object library named <unit>, which takes
# include folders, definitions, libraries and dependencies as an executable would) and linked
# into <program>, the one test program of a component whose units all link alike: linking is a
# large part of the build, so a component has few programs. The unit's tests run with the
# environment given, in the unit's build folder. A program's main is platform_test_main's, which
# a unit links, or one of its own that lists the tests' labels when asked (test_labels.h).
function(pavrel_test_unit unit)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM" "ENVIRONMENT")
    if(NOT arg_PROGRAM)
        message(FATAL_ERROR "pavrel_test_unit(${unit}): which PROGRAM?")
    endif()
    add_library(${unit} OBJECT ${arg_UNPARSED_ARGUMENTS})
    pavrel_test_code(${unit})
    if(PAVREL_UNITY_BUILD)
        set_target_properties(${unit} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${PAVREL_TEST_UNITY_BATCH})
    endif()
    set_target_properties(${unit} PROPERTIES PAVREL_TEST_ENVIRONMENT "${arg_ENVIRONMENT}")
    if(NOT TARGET ${arg_PROGRAM})
        # The program's own source is empty; its code is its units'.
        set(source ${CMAKE_CURRENT_BINARY_DIR}/${arg_PROGRAM}_program.cpp)
        # Written only when it changes, so that configuring again does not relink the program.
        file(CONFIGURE OUTPUT ${source} CONTENT "// The tests of this program are in its units.\n"
            @ONLY)
        add_executable(${arg_PROGRAM} ${source})
        pavrel_test_code(${arg_PROGRAM})
        add_dependencies(pavrel_tests ${arg_PROGRAM})
        set(discovered ${CMAKE_CURRENT_BINARY_DIR}/${arg_PROGRAM}_tests.cmake)
        set(units ${CMAKE_CURRENT_BINARY_DIR}/${arg_PROGRAM}_units.cmake)
        # Which tests the program has, what each needs and where each is written, is known only
        # once it is built; the file that ctest reads is made then.
        add_custom_command(TARGET ${arg_PROGRAM} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${arg_PROGRAM}>
                -D UNITS=${units} -D OUTPUT=${discovered} -D BUILD_DIR=${CMAKE_BINARY_DIR}
                -D TIMEOUT=${PAVREL_TEST_TIMEOUT} -D TIMEOUT_SCALE=${test_timeout_scale}
                -P ${PAVREL_TESTS_DISCOVER}
            BYPRODUCTS ${discovered}
            VERBATIM)
        # A program that is not built yet shows as one failing test, so that no run passes
        # without it.
        set(include ${CMAKE_CURRENT_BINARY_DIR}/${arg_PROGRAM}_include.cmake)
        string(CONCAT content
            "if(EXISTS [==[${discovered}]==])\n"
            "    include([==[${discovered}]==])\n"
            "else()\n"
            "    add_test(${arg_PROGRAM}_NOT_BUILT ${arg_PROGRAM}_NOT_BUILT)\n"
            "endif()\n")
        file(CONFIGURE OUTPUT ${include} CONTENT "${content}" @ONLY)
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
        set_target_properties(${arg_PROGRAM} PROPERTIES PAVREL_UNITS_FILE ${units})
        # A deferred call reads its arguments when it runs: the name goes in as text.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] \
            CALL pavrel_write_test_units [[${arg_PROGRAM}]])")
    endif()
    # The unit joins its program once every directory has been read (pavrel_write_test_units),
    # when all it links is known.
    set_property(TARGET ${arg_PROGRAM} APPEND PROPERTY PAVREL_TEST_UNITS ${unit})
endfunction()
set(PAVREL_TESTS_DISCOVER ${CMAKE_CURRENT_LIST_DIR}/PavrelTestsDiscover.cmake)

# The sources of <unit> that the ThreadSanitizer tree compiles: those that give a test the label
# "threads", and those that declare no labels at all (helpers of the tests); none when no test of
# the unit has the label. The tree reads the
# label lines of test_labels.h from the sources when it is configured, and is configured again
# when one of them changes.
function(pavrel_thread_sources unit result)
    get_target_property(sources ${unit} SOURCES)
    get_target_property(folder ${unit} SOURCE_DIR)
    set(kept)
    set(any FALSE)
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}" NORMALIZE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        file(READ ${source} text)
        string(REGEX MATCHALL "PAVREL_(SUITE|TEST)_LABELS\\([^;]*\\)" lines "${text}")
        set(threaded FALSE)
        foreach(line ${lines})
            if(line MATCHES "[(, \n]threads[), \n]")
                set(threaded TRUE)
                set(any TRUE)
            endif()
        endforeach()
        if(threaded OR NOT lines)
            list(APPEND kept ${source})
        endif()
    endforeach()
    if(NOT any)
        set(kept)
    endif()
    set(${result} "${kept}" PARENT_SCOPE)
endfunction()

# Writes what the discovery of <program> needs: each unit's folders, source files and
# environment. Called when every directory has been read.
# The ThreadSanitizer tree runs the "threads" tests only: a program there is made of the files that
# have such tests (and their helpers), so that the tree compiles no test it never runs. A program
# without any is left out of that tree's build. Elsewhere every program is part of
# pavrel_thread_tests.
function(pavrel_write_test_units program)
    get_target_property(all_units ${program} PAVREL_TEST_UNITS)
    get_target_property(file ${program} PAVREL_UNITS_FILE)
    set(units)
    foreach(unit ${all_units})
        if(PAVREL_SANITIZE STREQUAL "thread")
            pavrel_thread_sources(${unit} sources)
            if(NOT sources)
                continue()
            endif()
            set_property(TARGET ${unit} PROPERTY SOURCES ${sources})
        endif()
        list(APPEND units ${unit})
    endforeach()
    if(units)
        add_dependencies(pavrel_thread_tests ${program})
    else()
        set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
    set(content "set(units [==[${units}]==])\n")
    foreach(unit ${units})
        target_link_libraries(${program} PRIVATE ${unit})
        # Through a precompiled header GCC 12 no longer sees that the standard library's inlined
        # copies are system code, and reports out-of-bounds copies in std::string that cannot
        # happen.
        target_compile_options(${unit} PRIVATE "$<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds;\
-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict>")
        pavrel_uses_qt(${unit} qt)
        if(qt)
            target_precompile_headers(${unit} REUSE_FROM pavrel_qt_test_headers)
        else()
            target_precompile_headers(${unit} REUSE_FROM pavrel_test_headers)
        endif()
        # What a unit depends on (the helper programs and libraries its tests start or load) is
        # only ordered before its compiling; the program, which runs them, needs them built.
        get_target_property(needs ${unit} MANUALLY_ADDED_DEPENDENCIES)
        if(needs)
            add_dependencies(${program} ${needs})
        endif()
        get_target_property(environment ${unit} PAVREL_TEST_ENVIRONMENT)
        string(APPEND content
            "set(${unit}_dir [==[$<TARGET_PROPERTY:${unit},SOURCE_DIR>]==])\n"
            "set(${unit}_work [==[$<TARGET_PROPERTY:${unit},BINARY_DIR>]==])\n"
            "set(${unit}_sources [==[$<TARGET_PROPERTY:${unit},SOURCES>]==])\n"
            "set(${unit}_environment [==[${environment}]==])\n")
    endforeach()
    file(GENERATE OUTPUT ${file} CONTENT "${content}")
endfunction()
