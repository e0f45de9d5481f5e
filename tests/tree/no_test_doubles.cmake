# Fails when a product library carries one of the test doubles: they belong to
# halvorine_core_testing, linked only by tests, benchmarks and fuzzers.
#   cmake -DNM=<nm> -DLIBRARIES=<a;b> -P no_test_doubles.cmake
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -C ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  foreach(double FakeConnection ManualContext MemorySecretStore TestPhone)
    if(symbols MATCHES "${double}")
      message(FATAL_ERROR "${library} contains ${double}")
    endif()
  endforeach()
endforeach()
