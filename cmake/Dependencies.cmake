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
set(ostrell_boost_components thread filesystem regex random chrono date_time atomic system)
add_library(ostrell_boost INTERFACE)
if(OSTRELL_STATIC_BOOST)
  foreach(c ${ostrell_boost_components})
    target_link_libraries(ostrell_boost INTERFACE Boost::${c})
  endforeach()
else()
  # The plug-in module links Boost's static libraries here too, as the Windows
  # build links them everywhere, so that it needs no Boost on the host's machine
  # and binds to no other Boost in the host's process. A target that sets
  # OSTRELL_STATIC_BOOST_LINK gets those; the rest take the shared ones.
  # Debian compiles the static ones as for programs (PIE, not PIC): a shared
  # object can take them only where every symbol that they use binds inside it,
  # theirs and the C++ runtime's (plugin/CMakeLists.txt). Boost.Regex keeps its
  # ICU support in a member of its own (icu.o) that only its ICU interfaces pull
  # in: boost::regex over char needs no ICU.
  set(static_boost $<BOOL:$<TARGET_PROPERTY:OSTRELL_STATIC_BOOST_LINK>>)
  foreach(c ${ostrell_boost_components})
    get_target_property(shared_location Boost::${c} IMPORTED_LOCATION_RELEASE)
    get_filename_component(boost_lib_dir "${shared_location}" DIRECTORY)
    find_library(OSTRELL_BOOST_${c}_STATIC NAMES libboost_${c}.a HINTS ${boost_lib_dir} NO_DEFAULT_PATH REQUIRED)
    target_link_libraries(ostrell_boost INTERFACE
      $<IF:${static_boost},${OSTRELL_BOOST_${c}_STATIC},Boost::${c}>)
  endforeach()
endif()
target_link_libraries(ostrell_boost INTERFACE Threads::Threads)
target_include_directories(ostrell_boost SYSTEM INTERFACE ${LOKI_INCLUDE_DIR})
if(WIN32)
  target_link_libraries(ostrell_boost INTERFACE ws2_32 mswsock bcrypt)
  target_compile_definitions(ostrell_boost INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
