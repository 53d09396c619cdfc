# dayweave_ship_tcl_script_library(TARGET PREFIX)
# After TARGET is built, copies the Tcl/Tk script library of a static Tcl/Tk
# build in PREFIX (tools/build-win-deps.sh) into lib/ beside it, where the
# program looks for it.
function(dayweave_ship_tcl_script_library target prefix)
  set(lib $<TARGET_FILE_DIR:${target}>/lib)
  set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${lib})
  foreach(folder tcl8.6 tk8.6 tcl8)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_directory ${prefix}/lib/${folder} ${lib}/${folder})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD ${commands})
endfunction()
