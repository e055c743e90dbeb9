# Tests of the desktop layer on Qt's offscreen platform.
#
# korvalden_ui_tests() links every *_test.cpp of the calling folder into one
# GoogleTest program, FOLDER_tests (ui_tests for tests/ui; TestPrograms.cmake),
# with the whole desktop layer (model, windows, application object) and a
# main that starts a QApplication with settings in a private temporary
# folder. Its tests run with QT_QPA_PLATFORM=offscreen, and every file gets
# the definitions KORVALDEN_TEST_OUTPUT_DIR (its build folder, for
# screenshots), KORVALDEN_TEST_ROM and KORVALDEN_SHARED_DIR, and the printers
# of tests/ui/QtPrinters.h.
include(TestPrograms)

function(korvalden_ui_tests)
    if(NOT TARGET korvalden_qt_test_main)
        add_library(korvalden_qt_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/ui/QtTestMain.cpp)
        target_include_directories(korvalden_qt_test_main PUBLIC ${CMAKE_SOURCE_DIR}/tests/ui)
        target_link_libraries(korvalden_qt_test_main PUBLIC korvalden_shell GTest::gtest)
        # One printer per Qt type for all the sources of a program.
        target_compile_options(korvalden_qt_test_main INTERFACE
            "SHELL:-include ${CMAKE_SOURCE_DIR}/tests/ui/QtPrinters.h")
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(program ${folder}_tests)
    korvalden_test_program(${program} SOURCES ${tests}
        LIBRARIES korvalden_qt_test_main
        DEFINITIONS
            KORVALDEN_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
            KORVALDEN_TEST_ROM="${MACHINE_TEST_ROM}"
            KORVALDEN_SHARED_DIR="${KORVALDEN_SHARED_DIR}")
    foreach(src ${tests})
        get_filename_component(name ${src} NAME_WE)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    endforeach()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
