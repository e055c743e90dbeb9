# Tests of the desktop layer on Qt's offscreen platform.
#
# korvalden_ui_test(NAME SOURCE...) makes one GoogleTest program that links
# the whole desktop layer (model, windows, application object) and a main
# that starts a QApplication with settings in a private temporary folder.
# It runs with QT_QPA_PLATFORM=offscreen and gets the definitions
# KORVALDEN_TEST_OUTPUT_DIR (its build folder, for screenshots),
# KORVALDEN_TEST_ROM and KORVALDEN_SHARED_DIR.
#
# korvalden_ui_tests() makes one such program of every *_test.cpp in the
# calling folder.
function(korvalden_ui_test name)
    if(NOT TARGET korvalden_qt_test_main)
        add_library(korvalden_qt_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/ui/QtTestMain.cpp)
        target_include_directories(korvalden_qt_test_main PUBLIC ${CMAKE_SOURCE_DIR}/tests/ui)
        target_link_libraries(korvalden_qt_test_main PUBLIC korvalden_shell GTest::gtest)
    endif()
    add_executable(${name} ${ARGN})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE korvalden_qt_test_main)
    target_compile_definitions(${name} PRIVATE
        KORVALDEN_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        KORVALDEN_TEST_ROM="${MACHINE_TEST_ROM}"
        KORVALDEN_SHARED_DIR="${KORVALDEN_SHARED_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(korvalden_ui_tests)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        korvalden_ui_test(${name} ${src})
    endforeach()
endfunction()
