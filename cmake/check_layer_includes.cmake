# cmake -DSOURCE_DIR=<repo> -DTABLE=<build>/layers.cmake -P check_layer_includes.cmake
# Fails naming every file under src/ whose `#include "folder/..."` reaches a
# folder its own may not use, or a platform backend from outside src/platform,
# and every file outside src/platform that includes a system header: those
# calls belong in the OS layer (platform/os.hpp) or a backend.
# TABLE (written at configure time) sets LAYERS, USES_<layer> and EXCEPTIONS.
cmake_minimum_required(VERSION 3.25)
include(${TABLE})

# The system headers only src/platform may include.
set(SYSTEM_HEADER_REGEX "^(unistd|pwd|fcntl|signal|dlfcn|poll|[Ww]indows)\\.h$|^sys/")
# Files outside src/platform that still include one, each "file:header". Each
# is allowed until its calls move into the OS layer; one that is no longer
# found fails the test, so the list only ever shrinks.
if(NOT DEFINED SYSTEM_HEADER_EXCEPTIONS)
  set(SYSTEM_HEADER_EXCEPTIONS "")
endif()

# Paths are UTF-8 std::string in the program and become std::filesystem::path
# only through common/fs_path.hpp, by way of char8_t: a path made from char,
# or read back with .string(), goes through the locale's encoding, which on
# Windows is not UTF-8. Outside src/platform a line that builds a path
# explicitly (fs::path(...), fs::path name(...)) or calls .string() is
# refused. A std::string handed to a std::filesystem function converts
# implicitly; no text check sees that.
set(PATH_TEXT_REGEX "\\.string[ \t]*\\(\\)|(fs|filesystem)::path[ \t]*\\(|(fs|filesystem)::path[ \t]+[A-Za-z_][A-Za-z_0-9]*[ \t]*[({]")
set(PATH_HELPER src/common/fs_path.hpp)

set(problems "")
set(unused_exceptions ${EXCEPTIONS})
set(unused_system_exceptions ${SYSTEM_HEADER_EXCEPTIONS})
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.h)
list(SORT files)

foreach(file IN LISTS files)
  if(NOT file MATCHES "^src/([^/]+)/")
    list(APPEND problems "${file}: lies in no folder of src/")
    continue()
  endif()
  set(own ${CMAKE_MATCH_1})
  if(NOT own IN_LIST LAYERS)
    list(APPEND problems "${file}: src/${own} is not a layer of the build")
    continue()
  endif()
  get_filename_component(here ${SOURCE_DIR}/${file} DIRECTORY)

  if(NOT own STREQUAL "platform")
    file(STRINGS ${SOURCE_DIR}/${file} system_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS system_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" header "${line}")
      if(NOT header MATCHES "${SYSTEM_HEADER_REGEX}")
        continue()
      endif()
      set(entry "${file}:${header}")
      if(entry IN_LIST SYSTEM_HEADER_EXCEPTIONS)
        list(REMOVE_ITEM unused_system_exceptions "${entry}")
      else()
        list(APPEND problems "${file}: <${header}> is a system header; outside src/platform the OS layer (platform/os.hpp) stands for it")
      endif()
    endforeach()
  endif()

  if(NOT own STREQUAL "platform" AND NOT file STREQUAL PATH_HELPER)
    file(STRINGS ${SOURCE_DIR}/${file} path_lines REGEX "${PATH_TEXT_REGEX}")
    foreach(line IN LISTS path_lines)
      # A comment may name what it warns against.
      string(REGEX REPLACE "//.*" "" code "${line}")
      if(NOT code MATCHES "${PATH_TEXT_REGEX}")
        continue()
      endif()
      string(STRIP "${line}" shown)
      list(APPEND problems "${file}: \"${shown}\" converts a path through the locale; use fs_path()/utf8_path() (common/fs_path.hpp)")
    endforeach()
  endif()

  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    # Beside the file itself ("x11/x11_platform.hpp" from src/platform): its own folder.
    if(NOT header MATCHES "/" OR EXISTS ${here}/${header})
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" folder "${header}")
    set(reason "")
    if(NOT folder IN_LIST LAYERS)
      set(reason "\"${header}\" is not under a folder of src/")
    elseif(NOT folder STREQUAL own AND NOT folder IN_LIST USES_${own})
      list(JOIN USES_${own} ", " allowed)
      set(reason "${own} may not use ${folder} (it may use: ${allowed})")
    elseif(header MATCHES "^platform/[^/]+/" AND NOT own STREQUAL "platform")
      set(reason "\"${header}\" is a platform backend; outside src/platform only its interface is used")
    endif()
    if(reason)
      set(entry "${file}:${header}")
      if(entry IN_LIST EXCEPTIONS)
        list(REMOVE_ITEM unused_exceptions "${entry}")
      else()
        list(APPEND problems "${file}: ${reason}")
      endif()
    endif()
  endforeach()
endforeach()

foreach(entry IN LISTS unused_exceptions)
  list(APPEND problems "layer exception \"${entry}\" is no longer needed: remove it from CMakeLists.txt")
endforeach()

foreach(entry IN LISTS unused_system_exceptions)
  list(APPEND problems "system header exception \"${entry}\" is no longer needed: remove it from cmake/check_layer_includes.cmake")
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} problem(s) with includes and paths:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "layers: ${count} files under src/ include only what their folder may use")
