# nivora-preview --paths prints the drawing paths the software canvas took: frost's
# growing picture, revealed through its arrival times, goes through the masked byte runs.
# Every line it prints names a path taken at least once; without the switch it prints
# none. Run by ctest with TOOL (nivora-preview) and DIR (a folder to write into).
set(look frost --size 320x200 --seed 7 --progress 0.3 --out ${DIR}/frost-paths.png)
execute_process(COMMAND ${TOOL} ${look} --paths RESULT_VARIABLE failed OUTPUT_VARIABLE out)
if(failed)
  message(FATAL_ERROR "nivora-preview frost --paths failed: ${failed}")
endif()
if(NOT out MATCHES "(^|\n)path image-masked-bytes [1-9][0-9]*\n")
  message(FATAL_ERROR "no masked byte runs among the paths frost took:\n${out}")
endif()
string(REGEX MATCHALL "(^|\n)path [^\n]*" lines "${out}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^path [a-z-]+ [1-9][0-9]*$")
    message(FATAL_ERROR "a path line that is not \"path NAME COUNT\" with COUNT > 0: ${line}")
  endif()
endforeach()
execute_process(COMMAND ${TOOL} ${look} RESULT_VARIABLE failed OUTPUT_VARIABLE out)
if(failed OR out MATCHES "(^|\n)path ")
  message(FATAL_ERROR "without --paths frost printed paths or failed (${failed}):\n${out}")
endif()
