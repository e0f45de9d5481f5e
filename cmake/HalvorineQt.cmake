# Helpers for the Qt targets under ui/.

# halvorine_qt_target(<target>): our warnings plus moc for the target's headers.
function(halvorine_qt_target target)
  halvorine_target_defaults(${target})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII)
endfunction()

# halvorine_qml_files(<target> <name> <root>): every file below <root> (QML,
# qmldir, JavaScript) compiled into <target> as qrc:/<path below root>. The
# globbing keeps each component a file of its own without a list to edit.
function(halvorine_qml_files target name root)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/*.qml ${root}/*.js ${root}/qmldir)
  qt_add_resources(${target} ${name} PREFIX "/" BASE ${root} FILES ${files})
endfunction()

# halvorine_add_quick_test(<name> MAIN <main.cpp> DIR <folder of tst_*.qml>
#                          LIBS ... [ENVIRONMENT VAR=VALUE ...])
# One Qt Quick Test runner, offscreen and drawn in software, so pixels probed
# with grabImage are the same on every machine.
function(halvorine_add_quick_test name)
  if(NOT HALVORINE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "MAIN;DIR" "LIBS;ENVIRONMENT;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_MAIN} ${ARG_SOURCES})
  halvorine_qt_target(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::QuickTest Qt6::Quick)
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${ARG_DIR}")
  add_test(NAME ${name} COMMAND ${name} -input ${ARG_DIR})
  set_tests_properties(${name} PROPERTIES LABELS unit
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${ARG_ENVIRONMENT}")
endfunction()
