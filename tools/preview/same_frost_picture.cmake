# The frost picture drawn with the painter's partial redraw and with its kept images
# redrawn whole must be the same file. Run by ctest with TOOL (nivora-preview) and DIR
# (a folder to write into).
set(look frost --size 240x150 --scale 1.5 --seed 7 --progress 0.6 --wipe 10,140,200,20
    --after 0.3 --background "#1b2a44")
foreach(mode partial whole)
  set(extra)
  if(mode STREQUAL "whole")
    set(extra --no-partial)
  endif()
  execute_process(COMMAND ${TOOL} ${look} ${extra} --out ${DIR}/frost-${mode}.png
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "nivora-preview frost (${mode}) failed: ${failed}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${DIR}/frost-partial.png
                        ${DIR}/frost-whole.png RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "the frost picture drawn in parts differs from the one drawn whole")
endif()
