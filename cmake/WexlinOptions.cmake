# One interface target carries the language level, the warnings and the sanitizers; every
# target of the project links it PRIVATE, so a flag is set in one place only.
add_library(wexlin_options INTERFACE)
target_compile_features(wexlin_options INTERFACE cxx_std_20)

option(WEXLIN_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
set(WEXLIN_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")

if(MSVC)
  target_compile_options(wexlin_options INTERFACE /W4 /permissive- /utf-8)
  if(WEXLIN_WARNINGS_AS_ERRORS)
    target_compile_options(wexlin_options INTERFACE /WX)
  endif()
else()
  target_compile_options(wexlin_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference -Wformat=2
    -Wimplicit-fallthrough)
  if(WEXLIN_WARNINGS_AS_ERRORS)
    target_compile_options(wexlin_options INTERFACE -Werror)
  endif()
  if(WEXLIN_SANITIZE)
    target_compile_options(wexlin_options INTERFACE
      -fsanitize=${WEXLIN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(wexlin_options INTERFACE -fsanitize=${WEXLIN_SANITIZE})
  endif()
endif()

# Hardening as Debian builds its packages: position-independent programs, a stack protector,
# a relocation table that turns read-only once every symbol is bound at start-up, and in
# optimised builds the C library's checked string and memory calls (they need the optimiser),
# at the level that also checks buffers whose size is known only at run time.
# Linux only, where programs are ELF files on glibc; the checked calls are left out of the
# sanitizer builds, whose own checks of every access take their place.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(wexlin_options INTERFACE -fstack-protector-strong)
  target_link_options(wexlin_options INTERFACE LINKER:-z,relro LINKER:-z,now)
  if(NOT WEXLIN_SANITIZE)
    target_compile_options(wexlin_options INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
  endif()
endif()

# Strict Qt: no implicit conversions from or to 8-bit strings, no old keywords.
target_compile_definitions(wexlin_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_KEYWORDS QT_NO_FOREACH
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_STRICT_ITERATORS)

# Windows: the lean system headers (without them windows.h declares names such as "byte" that
# clash with ordinary identifiers) and no min/max macros.
if(WIN32)
  target_compile_definitions(wexlin_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
