# How a shared library holding the whole program is linked (libkalderon.so,
# and the copy bench_uistall starts). It exports main_entry alone: the
# program's own functions are bound inside the library when it is linked, so
# the dynamic loader looks none of them up by name at start (every
# relocation is bound at start, -z now). It names only the libraries it
# uses, and the linker optimises its symbol tables.
function(kal_program_library target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL LINKER:-O1 LINKER:--as-needed)
endfunction()
