# Each folder under src/ is one library, and a library links only the folders
# below it. Three things hold the layers apart:
#  - the link graph: dayweave::<folder> links exactly the folders it may use;
#  - a link check (normal builds): every layer is also linked once as a shared
#    object with -z defs, so a call into a folder it does not link fails the
#    build with the missing symbol's name, instead of being resolved silently
#    by the program that links everything;
#  - the test `layers.includes`: a header can be used without linking anything,
#    so the `#include "folder/..."` lines of every folder are checked against
#    the same table.

set(DAYWEAVE_LAYERS "")

# dayweave_layer(NAME [USES folder...] [LIBS lib...] [PUBLIC_LIBS lib...]
#                [SUBFOLDERS dir...] [EXCLUDE file...])
# Builds src/NAME/*.cpp (and src/NAME/<dir>/*.cpp for each of SUBFOLDERS) into
# dayweave::NAME. USES are the folders it may include and link, LIBS outside
# libraries only its sources use, PUBLIC_LIBS those its headers include too.
# EXCLUDE names files (relative to src/NAME) that belong to a program instead.
# A folder without sources yet becomes an interface library, so that code can
# move into it without an edit here.
function(dayweave_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LIBS;PUBLIC_LIBS;SUBFOLDERS;EXCLUDE")
  set(dir ${PROJECT_SOURCE_DIR}/src/${name})
  set(patterns ${dir}/*.cpp)
  foreach(sub IN LISTS arg_SUBFOLDERS)
    list(APPEND patterns ${dir}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()

  set(uses "")
  foreach(used IN LISTS arg_USES)
    if(NOT used IN_LIST DAYWEAVE_LAYERS)
      message(FATAL_ERROR "layer ${name} uses ${used}, which is not a layer below it")
    endif()
    list(APPEND uses dayweave::${used})
  endforeach()

  set(target layer_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${uses} ${arg_PUBLIC_LIBS} PRIVATE ${arg_LIBS})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${uses} ${arg_PUBLIC_LIBS})
    set(scope INTERFACE)
  endif()
  # Everyone includes by folder from src/ ("tk/tk.hpp").
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src)
  add_library(dayweave::${name} ALIAS ${target})

  if(sources AND DAYWEAVE_LAYER_LINK_CHECK)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/layer_link_check.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// Nothing: the layer's archive is linked whole.\n")
    endif()
    add_library(${target}_link_check SHARED ${stub})
    target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    target_link_options(${target}_link_check PRIVATE LINKER:-z,defs)
  endif()

  set(DAYWEAVE_LAYERS ${DAYWEAVE_LAYERS} ${name} PARENT_SCOPE)
  set(DAYWEAVE_LAYER_USES_${name} ${arg_USES} PARENT_SCOPE)
endfunction()

# dayweave_layer_include_test(EXCEPTIONS "src/file:folder/header" ...)
# Adds the test that every `#include "folder/..."` under src/ names the file's
# own folder or one it may use, and that no file outside src/platform names a
# backend (platform/<backend>/...). EXCEPTIONS are known wrong-way includes,
# each still allowed (and still linked) until its module moves; one that is no
# longer found fails the test, so the list only ever shrinks.
function(dayweave_layer_include_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "EXCEPTIONS")
  set(table "set(LAYERS ${DAYWEAVE_LAYERS})\n")
  foreach(name IN LISTS DAYWEAVE_LAYERS)
    string(APPEND table "set(USES_${name} ${DAYWEAVE_LAYER_USES_${name}})\n")
  endforeach()
  string(APPEND table "set(EXCEPTIONS \"${arg_EXCEPTIONS}\")\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/layers.cmake "${table}")

  # The library of a file with an exception may link what it includes, for now.
  foreach(exception IN LISTS arg_EXCEPTIONS)
    if(NOT exception MATCHES "^src/([^/]+)/[^:]+:([^/]+)/")
      message(FATAL_ERROR "layer exception \"${exception}\" is not \"src/folder/file:folder/header\"")
    endif()
    set(from ${CMAKE_MATCH_1})
    set(to ${CMAKE_MATCH_2})
    if(NOT to STREQUAL from AND NOT to IN_LIST DAYWEAVE_LAYER_USES_${from})
      get_target_property(type layer_${from} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        target_link_libraries(layer_${from} INTERFACE dayweave::${to})
      else()
        target_link_libraries(layer_${from} PUBLIC dayweave::${to})
      endif()
    endif()
  endforeach()

  add_test(NAME layers.includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DTABLE=${CMAKE_CURRENT_BINARY_DIR}/layers.cmake
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layer_includes.cmake)
endfunction()
