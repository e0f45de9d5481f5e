# cmake -DNM=<nm> -DMODULE=<file> -P check_exports.cmake
# The module must export exactly the factory: the host finds everything else
# through the interface table.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+[^\n]+" entries "${symbols}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "HalvorineMicrophone_Create")
  message(FATAL_ERROR "exported symbols: '${names}', expected only HalvorineMicrophone_Create")
endif()
