# One test program for a whole folder of test sources.
#
# korvalden_test_program(PROGRAM SOURCES SRC... LIBRARIES LIB... [DEFINITIONS DEF...])
# compiles every SRC as an object library named after the file (bit_test for
# bit_test.cpp), with LIBRARIES' include folders and the DEFINITIONS, and
# links them all with LIBRARIES into the one program PROGRAM. A file's own
# settings go to its target (target_compile_definitions(bit_test ...),
# korvalden_use_fixtures(bit_test ...)); what runs is PROGRAM, and a test
# that runs one case of it names PROGRAM with a --gtest_filter.
#
# Each program links the whole machine and its debug information: one
# program a folder instead of one a file keeps the build folders a few GB
# smaller and saves as many links and test discoveries.
function(korvalden_test_program program)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
    add_executable(${program})
    foreach(src ${arg_SOURCES})
        get_filename_component(name ${src} NAME_WE)
        add_library(${name} OBJECT ${src})
        target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
        if(arg_DEFINITIONS)
            target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
        endif()
        target_link_libraries(${program} PRIVATE ${name})
    endforeach()
    target_link_libraries(${program} PRIVATE ${arg_LIBRARIES})
endfunction()
