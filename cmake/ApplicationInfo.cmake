# cmake -DVERSION=<x.y.z> -DSOURCE_DIR=<dir> -DOUTPUT=<file.hpp> -P ApplicationInfo.cmake
# Writes the application's information record: the project's version and, as
# the build, the number of commits of the checkout (none outside a git
# checkout). Runs at every build but rewrites the file only when a value
# changed, so an unchanged build compiles nothing again.
set(build "")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
    OUTPUT_VARIABLE build
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result
    ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(build "")
  endif()
endif()
if(build STREQUAL "")
  set(build_value "nullptr")
else()
  set(build_value "\"${build}\"")
endif()
set(content "// Written by cmake/ApplicationInfo.cmake at build time.
#pragma once

namespace halvorine::ui::generated {
inline constexpr const char* applicationVersion = \"${VERSION}\";
inline constexpr const char* applicationBuild = ${build_value};
} // namespace halvorine::ui::generated
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
