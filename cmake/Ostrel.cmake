# Helpers that give every library, test program and benchmark the same shape.

set(OSTREL_WARNINGS -Wall -Wextra)

# Headers nearly every translation unit includes; precompiled once per target.
set(OSTREL_PCH
  <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QObject> <QtCore/QString> <QtCore/QUuid>
  <functional> <map> <memory> <optional> <string> <vector>)

# Qt6::Test without the two folders it writes into every compile command of its users
# (QT_TESTCASE_SOURCEDIR and _BUILDDIR, read only by QTEST_MAIN and QFINDTESTDATA, which then
# falls back to the source file's own folder): with them no compile of a widget test could be
# shared between two clones through the compiler cache. Test programs get it for Qt6::Test.
add_library(ostrel_qt_test INTERFACE)
target_link_libraries(ostrel_qt_test INTERFACE $<LINK_ONLY:Qt6::Test> Qt6::Core)
target_include_directories(ostrel_qt_test SYSTEM INTERFACE
  $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(ostrel_qt_test INTERFACE QT_TESTLIB_LIB)

# ostrel_add_library(<name> SOURCES ... DEPENDS ...)
# A static library of one area; its headers are included as "area/Type.h" from src/.
function(ostrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  target_precompile_headers(${name} PRIVATE ${OSTREL_PCH})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# ostrel_add_tests(<name> [GUI] SOURCES ... DEPENDS ... [ENVIRONMENT ...])
# One GoogleTest program per library. GUI programs get a QApplication on the offscreen
# platform, the others a QCoreApplication. Each test case is its own CTest test.
function(ostrel_add_tests name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPENDS;ENVIRONMENT" ${ARGN})
  list(TRANSFORM ARG_DEPENDS REPLACE "^Qt6::Test$" ostrel_qt_test)
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE ostrel_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE ostrel_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  target_precompile_headers(${name} PRIVATE ${OSTREL_PCH} <gtest/gtest.h>)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()

# ostrel_add_benchmark(<name> SOURCES ... DEPENDS ...)
# A Google Benchmark program, built with the rest and run only by `make bench`.
function(ostrel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ostrel_bench_main ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()
