# Every dependency comes from Debian's packages (scripts/install-deps.sh).
# A cross build for Windows points BOOST_ROOT at Boost built for mingw and builds
# GoogleTest from the googletest package's sources (cmake/mingw-w64.cmake).

set(Boost_USE_STATIC_LIBS ${OSTRELL_STATIC_BOOST})
find_package(Boost 1.74 REQUIRED COMPONENTS thread filesystem system date_time regex random chrono atomic)
find_package(Threads REQUIRED)

find_path(LOKI_INCLUDE_DIR loki/Singleton.h REQUIRED)

if(CMAKE_CROSSCOMPILING)
  # The system's GoogleTest is built for Linux: build it from source here.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
  add_library(GTest::gmock ALIAS gmock)
else()
  find_package(GTest REQUIRED)
  if(NOT TARGET GTest::gmock)
    find_library(GMOCK_LIBRARY gmock REQUIRED)
    add_library(GTest::gmock UNKNOWN IMPORTED)
    set_target_properties(GTest::gmock PROPERTIES IMPORTED_LOCATION ${GMOCK_LIBRARY})
  endif()
endif()

# Boost's components as the targets of this project link them.
add_library(ostrell_boost INTERFACE)
target_link_libraries(ostrell_boost INTERFACE
  Boost::thread Boost::filesystem Boost::system Boost::date_time Boost::regex
  Boost::random Boost::chrono Boost::atomic Threads::Threads)
target_include_directories(ostrell_boost SYSTEM INTERFACE ${LOKI_INCLUDE_DIR})
if(WIN32)
  target_link_libraries(ostrell_boost INTERFACE ws2_32 mswsock bcrypt)
  target_compile_definitions(ostrell_boost INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
