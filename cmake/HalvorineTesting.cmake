# halvorine_add_test(<name> SOURCES ... [LIBS ...] [THREADED | E2E])
# One GoogleTest executable; every test case becomes a ctest entry, and the
# executable also runs whole as <name>.whole. THREADED
# marks suites that start threads, which the ThreadSanitizer run selects by the
# "threaded" label.
function(halvorine_add_test name)
  if(NOT HALVORINE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADED;E2E" "" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_SOURCES})
  halvorine_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # One label only: the discovery script writes the properties out unquoted,
  # so a second label would be read as a property name and lost.
  set(label unit)
  if(ARG_THREADED)
    set(label threaded)
  elseif(ARG_E2E)
    set(label e2e)
  endif()
  # End-to-end cases share the keyring's one item and the advertised
  # services, so they take turns.
  set(lock "")
  if(ARG_E2E)
    set(lock RESOURCE_LOCK halvorine_e2e)
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} ${lock} DISCOVERY_TIMEOUT 60)
  # Each case above runs in a process of its own; running the executable whole
  # as well catches cases that pass only because no other case ran before them
  # (environment left set, caches filled, singletons in another state).
  # End-to-end cases drive whole programs with shared state (the keyring's
  # item, the advertised service): once is enough, and twice at once would
  # collide.
  if(NOT ARG_E2E)
    add_test(NAME ${name}.whole COMMAND ${name})
    # All of a suite's cases in one process take their sum, which under
    # ThreadSanitizer on a loaded machine passed the suite run's default
    # limit for one case (the encoder's suite: over 300 s).
    set_tests_properties(${name}.whole PROPERTIES LABELS ${label} TIMEOUT 1200)
  endif()
endfunction()
