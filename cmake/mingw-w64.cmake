# Cross build for Windows x64 with mingw-w64 (scripts/build-windows.sh uses it).
#
# The posix flavour of the compiler: the win32 one has no std::thread. Every
# program and the DLL link -static, so they need no runtime DLLs beside them.
# Boost's compiled libraries come from OSTRELL_BOOST_MINGW (built by
# scripts/build-windows.sh), whose include/ holds only links to the system's
# boost/ and loki/: mingw must never see the rest of /usr/include.
# CTest runs the test programs under Wine through cmake/wine-run.sh, with a
# Wine prefix of the build folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT OSTRELL_BOOST_MINGW)
  if(DEFINED ENV{OSTRELL_BOOST_MINGW})
    set(OSTRELL_BOOST_MINGW $ENV{OSTRELL_BOOST_MINGW})
  else()
    set(OSTRELL_BOOST_MINGW /var/cache/ostrell/boost-mingw-1.74)
  endif()
endif()
set(OSTRELL_BOOST_MINGW ${OSTRELL_BOOST_MINGW} CACHE PATH "Boost built for mingw")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRELL_BOOST_MINGW)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${OSTRELL_BOOST_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# cmake/Dependencies.cmake: static Boost from the cache, found by FindBoost
# (b2's stage dir carries no usable CMake package files).
set(OSTRELL_STATIC_BOOST ON CACHE BOOL "" FORCE)
set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "" FORCE)
set(Boost_NO_SYSTEM_PATHS ON CACHE BOOL "" FORCE)
set(BOOST_INCLUDEDIR ${OSTRELL_BOOST_MINGW}/include CACHE PATH "" FORCE)
set(BOOST_LIBRARYDIR ${OSTRELL_BOOST_MINGW}/lib CACHE PATH "" FORCE)
set(LOKI_INCLUDE_DIR ${OSTRELL_BOOST_MINGW}/include CACHE PATH "" FORCE)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
