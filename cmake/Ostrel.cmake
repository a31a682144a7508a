# Helpers that give every library, test program and benchmark the same shape.

set(OSTREL_WARNINGS -Wall -Wextra)

# ---------------------------------------------------------------------------------------------
# Build time (measure with scripts/build-stats.sh before and after changing anything here)
#
# No precompiled headers: weighed side by side with unity batches (scripts/build-stats.sh), they
# made compiles no faster, since in a batch optimisation and template instances cost far more than
# reading the headers; building them cost half a CPU-minute on part of the tree; and the compiler
# cache hashed the 120-180 MB header on every compile that used it, hit or miss.
#
# Unity builds (OSTREL_UNITY, on by default): a library or test program compiles its .cpp files
# in batches of OSTREL_UNITY_BATCH, each batch one translation unit, so headers are read and
# templates instantiated once per batch rather than once per file. The batch files include the
# sources by relative paths, so a second clone of the same commit hits the compiler cache.
# Files compiled together see each other's declarations, hence one rule, checked before each
# such target builds (cmake/check-unity-names.py), which fails the build naming both places:
#   - A name that a .cpp file declares for itself (anything in an anonymous namespace; `static`
#     functions and variables; types, aliases and constants at namespace scope) is declared by
#     no other .cpp file of the same library or test program. Name file-local things after what
#     the file is about (`crcTable`, not `table`), or share one copy through a header.
#   - A `#define` in a .cpp file is `#undef`-ined by the end of that file.
#   - A file-local name is not also a name of a namespace that another file of the target opens
#     with a file-scope `using namespace`.
#   - Headers have no anonymous namespace (see -Wsubobject-linkage in _ostrel_unity).
# New .cpp files join the batches of their target. A file with compile definitions or options
# of its own (set_source_files_properties), or with SKIP_UNITY_BUILD_INCLUSION, compiles alone.
# -DOSTREL_UNITY=OFF compiles every file alone, with nothing but what it includes itself (the
# build before either lever, and the way to find a source file that only compiles in its batch).

option(OSTREL_UNITY "Compile each library and test program in batches of .cpp files" ON)
set(OSTREL_UNITY_BATCH 8 CACHE STRING "How many .cpp files one unity batch holds")

# The checks run Python once per target and build. The system's interpreter (install-deps installs
# it) is preferred to whatever comes first on PATH: a version manager's shim there is a shell
# script that costs seconds of its own per call. -DPython3_EXECUTABLE=... still chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python for the build's checks")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Qt6::Test without the two folders it writes into every compile command of its users
# (QT_TESTCASE_SOURCEDIR and _BUILDDIR, read only by QTEST_MAIN and QFINDTESTDATA, which then
# falls back to the source file's own folder): with them no compile of a widget test could be
# shared between two clones through the compiler cache. Test programs and benchmarks get it for
# Qt6::Test.
add_library(ostrel_qt_test INTERFACE)
target_link_libraries(ostrel_qt_test INTERFACE $<LINK_ONLY:Qt6::Test> Qt6::Core)
target_include_directories(ostrel_qt_test SYSTEM INTERFACE
  $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(ostrel_qt_test INTERFACE QT_TESTLIB_LIB)

# Whether a target that links `deps` uses widgets: it names Qt6::Widgets or links one of ours
# that does (areas come in dependency order, so those are known already).
function(_ostrel_uses_widgets out)
  set(result OFF)
  foreach(dep IN LISTS ARGN)
    if(dep STREQUAL "Qt6::Widgets")
      set(result ON)
    elseif(TARGET ${dep})
      get_target_property(w ${dep} OSTREL_WIDGETS)
      if(w)
        set(result ON)
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Compiles the target's .cpp files in batches (see above) and checks the rule before each build.
# Runs at the end of the target's CMakeLists.txt, so sources added there later join too.
function(_ostrel_unity name)
  get_target_property(sources ${name} SOURCES)
  set(cpps "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    # A file with flags of its own compiles on its own, as CMake's unity builds do it.
    set(own "")
    foreach(property SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value "${src}" ${property})
      if(value)
        set(own "${value}")
      endif()
    endforeach()
    if(NOT own)
      get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND cpps "${abs}")
    endif()
  endforeach()
  list(LENGTH cpps count)
  if(count LESS 2)
    return()
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_unity")
  # AUTOMOC's collection of the moc output for the target's headers joins the last batch
  # instead of being one more translation unit that reads every header again.
  set(mocs "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp")
  file(RELATIVE_PATH mocs_rel "${dir}" "${mocs}")
  set(batch 0)
  set(in_batch 0)
  set(content "")
  set(batches "")
  foreach(cpp IN LISTS cpps)
    file(RELATIVE_PATH rel "${dir}" "${cpp}")
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    list(LENGTH batches done)
    math(EXPR seen "${done} * ${OSTREL_UNITY_BATCH} + ${in_batch}")
    if(in_batch EQUAL OSTREL_UNITY_BATCH OR seen EQUAL count)
      # Rewritten only when its list changes, so a reconfigure rebuilds nothing.
      # -Wsubobject-linkage warns of a class built on an anonymous namespace's type unless the
      # class is in the main file, which a batched .cpp file no longer is, though it is still
      # compiled once. The check keeps anonymous namespaces out of headers, where the fault it
      # warns of (one class, a different type in each file including it) comes from.
      set(tail "")
      if(seen EQUAL count)
        set(tail "#include \"${mocs_rel}\"\n")
      endif()
      file(CONFIGURE OUTPUT "${dir}/unity_${batch}.cpp"
        CONTENT "// Generated: these files of ${name} compile as one (cmake/Ostrel.cmake).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"
${content}#pragma GCC diagnostic pop
${tail}")
      list(APPEND batches "${dir}/unity_${batch}.cpp")
      math(EXPR batch "${batch} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  set_source_files_properties(${cpps} ${mocs} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${name} PRIVATE ${batches})
  # The batches include the sources relative to themselves; the sources' own includes keep
  # working because GCC looks next to the including source first.

  set(stamp "${dir}/names.checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check-unity-names.py
      --target ${name} --stamp "${stamp}"
      --headers ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_SOURCE_DIR}
      -- ${cpps}
    DEPENDS ${cpps} ${PROJECT_SOURCE_DIR}/cmake/check-unity-names.py
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking that the files of ${name} can compile together"
    VERBATIM)
  add_custom_target(${name}_unity_check DEPENDS "${stamp}")
  add_dependencies(${name} ${name}_unity_check)
endfunction()

# Headers on their own: `cmake --build build --target check_headers` compiles, for every header
# of a library, a file that includes that header and nothing else, without precompiled header.
# A header that compiles only because a precompiled header or an earlier file of its unity
# batch included something for it fails there, naming itself. Not part of the default build.
add_custom_target(check_headers)
function(_ostrel_header_check name)
  get_target_property(sources ${name} SOURCES)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_headers")
  set(units "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.h$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH include "${PROJECT_SOURCE_DIR}/src" "${abs}")
    string(MAKE_C_IDENTIFIER "${include}" unit)
    file(CONFIGURE OUTPUT "${dir}/${unit}.cpp" CONTENT "#include \"${include}\"\n")
    list(APPEND units "${dir}/${unit}.cpp")
  endforeach()
  if(NOT units)
    return()
  endif()
  add_library(${name}_headers OBJECT EXCLUDE_FROM_ALL ${units})
  target_link_libraries(${name}_headers PRIVATE ${name})
  target_compile_options(${name}_headers PRIVATE ${OSTREL_WARNINGS})
  set_target_properties(${name}_headers PROPERTIES
    AUTOMOC OFF AUTORCC OFF UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(check_headers ${name}_headers)
endfunction()

# ostrel_add_library(<name> SOURCES ... DEPENDS ...)
# A static library of one area; its headers are included as "area/Type.h" from src/.
function(ostrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  _ostrel_uses_widgets(widgets ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON OSTREL_WIDGETS ${widgets})
  # Deferred calls read their arguments when they run, hence the name spelled out now.
  if(OSTREL_UNITY)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ostrel_unity [[${name}]])")
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _ostrel_header_check [[${name}]])")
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
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  if(OSTREL_UNITY)
    # A deferred call reads its arguments when it runs, hence the name spelled out now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _ostrel_unity [[${name}]])")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}" TIMEOUT 300)
endfunction()

# ostrel_add_benchmark(<name> SOURCES ... DEPENDS ...)
# A Google Benchmark program, built with the rest and run only by `make bench`. Programs that
# depend on widgets get a main with a QApplication, the others one with a QCoreApplication.
function(ostrel_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_DEPENDS REPLACE "^Qt6::Test$" ostrel_qt_test)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${OSTREL_WARNINGS})
  _ostrel_uses_widgets(widgets ${ARG_DEPENDS})
  if(widgets)
    target_link_libraries(${name} PRIVATE ostrel_bench_widgets_main ${ARG_DEPENDS})
  else()
    target_link_libraries(${name} PRIVATE ostrel_bench_main ${ARG_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${name})
endfunction()
