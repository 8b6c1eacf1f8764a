# The project's warning set, given to every target of its own.
option(ZMX_WERROR "Make warnings errors in the project's own targets" OFF)

function(zmx_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZMX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
