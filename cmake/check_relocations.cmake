# The start-up stub applies only relative relocations. Any other dynamic relocation against a
# symbol the loader defines would leave a pointer unrelocated at run time; only references to
# undefined weak symbols (which read 0) may remain.
execute_process(COMMAND ${READELF} -rW ${ELF} OUTPUT_VARIABLE relocations COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${relocations}")
foreach(line IN LISTS lines)
  if(line MATCHES "R_AARCH64_" AND NOT line MATCHES "R_AARCH64_RELATIVE")
    string(REGEX MATCH "R_AARCH64_[A-Z0-9_]+ +([0-9a-f]+) +([^ ]+)" found "${line}")
    if(NOT CMAKE_MATCH_1 MATCHES "^0+$")
      message(FATAL_ERROR "${ELF}: relocation the start-up stub does not apply: ${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
