# Test programs of one area folder on the whole machine.
#
# korvalden_area_tests(SET [EXCLUDE REGEX] [ALONE NAME...] [DEFINITIONS DEF...])
# assembles the folder's fixtures/*.s under the target SET and links every
# *_test.cpp of the folder (but those matching EXCLUDE) into one GoogleTest
# program on the machine, FOLDER_tests (chips_tests for tests/chips;
# TestPrograms.cmake), with the test ROM, the shared test material and the
# fixture folder as definitions. A file named in ALONE (NAME.cpp) is a
# program NAME of its own instead: one that sets what the machine reads once
# per process before anything runs. AREA_TESTS lists the sources and
# AREA_PROGRAM names the program for the caller.
#
# korvalden_tsan_test(NAME SOURCE [ARGS ARG...] [TIMEOUT S]) builds SOURCE
# under -fsanitize=thread into a program of its own, linked with the core, the
# machine, the chips and the drives built under the same flags (the library
# korvalden_tsan_core, compiled once for every such program and shared by no
# other target), and runs it with ARGS; a race report ends the run with a
# failure. The undefined-behaviour build leaves these out.
include(M68kFixtures)
include(TestPrograms)

function(korvalden_area_tests set)
    cmake_parse_arguments(arg "" "EXCLUDE" "DEFINITIONS;ALONE" ${ARGN})
    korvalden_m68k_fixtures(${set} ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(arg_EXCLUDE)
        list(FILTER tests EXCLUDE REGEX "${arg_EXCLUDE}")
    endif()
    set(libraries korvalden_machine GTest::gtest_main)
    set(definitions
        KORVALDEN_TEST_ROM="${MACHINE_TEST_ROM}"
        KORVALDEN_SHARED_DIR="${KORVALDEN_SHARED_DIR}"
        ${arg_DEFINITIONS})
    set(together)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        if(name IN_LIST arg_ALONE)
            add_executable(${name} ${src})
            target_link_libraries(${name} PRIVATE ${libraries})
            target_compile_definitions(${name} PRIVATE ${definitions})
            gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
        else()
            list(APPEND together ${src})
        endif()
    endforeach()
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(program ${folder}_tests)
    korvalden_test_program(${program} SOURCES ${together} LIBRARIES ${libraries} DEFINITIONS ${definitions})
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        korvalden_use_fixtures(${name} ${set})
    endforeach()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60)
    set(AREA_TESTS ${tests} PARENT_SCOPE)
    set(AREA_PROGRAM ${program} PARENT_SCOPE)
endfunction()

function(korvalden_tsan_test name source)
    # The race checks run in the plain build; the sanitizer build skips them.
    if(KORVALDEN_UBSAN)
        return()
    endif()
    cmake_parse_arguments(arg "" "TIMEOUT" "ARGS" ${ARGN})
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    if(NOT TARGET korvalden_tsan_core)
        file(GLOB sources CONFIGURE_DEPENDS
            ${CMAKE_SOURCE_DIR}/src/machine/*.cpp ${CMAKE_SOURCE_DIR}/src/chips/*.cpp
            ${CMAKE_SOURCE_DIR}/src/storage/*.cpp ${CMAKE_SOURCE_DIR}/src/cpu/*.cpp
            ${CMAKE_SOURCE_DIR}/src/disassembler/*.cpp)
        add_library(korvalden_tsan_core STATIC ${sources})
        target_include_directories(korvalden_tsan_core PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/cpu)
        target_compile_options(korvalden_tsan_core PUBLIC -fsanitize=thread -O1 -g)
        target_link_options(korvalden_tsan_core INTERFACE -fsanitize=thread)
    endif()
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE korvalden_tsan_core GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE KORVALDEN_TEST_ROM="${MACHINE_TEST_ROM}")
    add_test(NAME ${name} COMMAND ${name} ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66 second_deadlock_stack=1"
        TIMEOUT ${arg_TIMEOUT})
endfunction()
