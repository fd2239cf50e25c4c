# Warnings apply to our own targets only (generated code gets rvl_quiet()).
function(rvl_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()
function(rvl_quiet target)
  target_compile_options(${target} PRIVATE -w)
endfunction()
