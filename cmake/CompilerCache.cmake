# Compiler cache: a clean build of sources that were built before anywhere on this machine
# (another clone, another folder, CI right after a developer) compiles only what changed.
#
# - A launcher given on the command line (-DCMAKE_CXX_COMPILER_LAUNCHER=... or the environment
#   variable of that name) is used as given: whoever passes one has their own cache set-up.
# - Otherwise ccache is used when it is installed, unless -DOSTREL_CCACHE=OFF.
# - ccache rewrites paths under the common folder of the source and build trees relative to the
#   build folder before hashing (base_dir), so the same commit built in another clone hits.
#   The include_file_mtime and include_file_ctime sloppiness lets it cache compiles whose headers
#   were only just written, which in a fresh clone and its generated files is all of them.
# - OSTREL_LAUNCHER_PREFIX goes in front of whichever launcher is chosen (scripts/build-stats.sh
#   times each compile with it).
#
# Nothing here changes what is compiled: without ccache the build is the same, only slower.

option(OSTREL_CCACHE "Compile through ccache when it is installed" ON)
set(OSTREL_LAUNCHER_PREFIX "" CACHE STRING "Commands put in front of the compiler launcher")

if(DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(_ostrel_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  message(STATUS "Compiler launcher: ${CMAKE_CXX_COMPILER_LAUNCHER} (given)")
else()
  set(_ostrel_launcher "")
  if(OSTREL_CCACHE)
    find_program(OSTREL_CCACHE_PROGRAM ccache)
    find_program(OSTREL_ENV_PROGRAM env)
    if(OSTREL_CCACHE_PROGRAM AND OSTREL_ENV_PROGRAM)
      # The deepest folder holding both trees; none when they only share the root, where
      # rewriting system paths would buy nothing.
      file(REAL_PATH "${CMAKE_SOURCE_DIR}" _src)
      file(REAL_PATH "${CMAKE_BINARY_DIR}" _bin)
      set(_base "${_src}")
      string(FIND "${_bin}/" "${_base}/" _at)
      while(NOT _base STREQUAL "/" AND NOT _at EQUAL 0)
        get_filename_component(_base "${_base}" DIRECTORY)
        string(FIND "${_bin}/" "${_base}/" _at)
      endwhile()
      set(_env CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime)
      if(NOT _base STREQUAL "/")
        list(APPEND _env CCACHE_BASEDIR=${_base})
      endif()
      set(_ostrel_launcher ${OSTREL_ENV_PROGRAM} ${_env} ${OSTREL_CCACHE_PROGRAM})
      message(STATUS "Compiler cache: ccache, base ${_base}")
    else()
      message(STATUS "Compiler cache: none (ccache is not installed)")
    endif()
  endif()
endif()

# A plain variable: it sets every target's launcher without entering the cache, so the choice
# is made again on each configure (ccache installed later, the option switched).
if(OSTREL_LAUNCHER_PREFIX OR _ostrel_launcher)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${OSTREL_LAUNCHER_PREFIX} ${_ostrel_launcher})
endif()
