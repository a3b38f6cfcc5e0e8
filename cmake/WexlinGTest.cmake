# GoogleTest for the tests. A native build uses the installed one (libgtest-dev); a cross build
# compiles the sources that the same package ships in /usr/src/googletest with the cross
# compiler, so nothing is downloaded.
set(WEXLIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross builds")

if(CMAKE_CROSSCOMPILING)
  if(NOT EXISTS ${WEXLIN_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing in ${WEXLIN_GTEST_SOURCE_DIR}")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${WEXLIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
