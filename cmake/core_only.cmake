# What the Qt-free core build (QX740_CORE_ONLY, the windows-core preset)
# takes from the build machine: nlohmann's JSON, which is headers only, and
# GoogleTest built from its sources for the target. The headers are reached
# through a folder of their own, so that no other header of the build
# machine comes into the target's include path.
# Nothing here goes through moc.
set(CMAKE_AUTOMOC OFF)
set(QX740_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
find_path(QX740_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH REQUIRED)
file(MAKE_DIRECTORY ${QX740_HOST_HEADERS})
file(CREATE_LINK ${QX740_NLOHMANN_DIR}/nlohmann ${QX740_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QX740_HOST_HEADERS})

if(BUILD_TESTING)
  set(QX740_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${QX740_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing at ${QX740_GOOGLETEST_SOURCE} "
                        "(apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QX740_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest is not held to the project's warning flags.
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_OPTIONS -w)
endif()
