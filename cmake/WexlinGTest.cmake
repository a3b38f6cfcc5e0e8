# GoogleTest for the tests. A native build uses the installed one (libgtest-dev); a cross build
# compiles the sources that the same package ships in /usr/src/googletest with the cross
# compiler, so nothing is downloaded.
# A cross build's test programs run under Wine, where their time goes to the engine, which keeps
# the build's optimisation; their own code is compiled at -O1, which saves a third of the cross
# build's time.
function(wexlin_quick_test_build target)
  if(CMAKE_CROSSCOMPILING AND NOT MSVC)
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

set(WEXLIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")

if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${WEXLIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing in ${WEXLIN_GTEST_SOURCE_DIR}")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${WEXLIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  wexlin_quick_test_build(gtest)
  wexlin_quick_test_build(gtest_main)
else()
  find_package(GTest REQUIRED)
endif()
