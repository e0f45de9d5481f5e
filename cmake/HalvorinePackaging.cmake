# The microphone driver's package (included by driver/), built with
# everything else: the application carries it, and its installer hands it to
# the system. CPack's Debian generator writes it; nothing runs at
# installation but the small scripts that enable the user service and start
# and stop it in the sessions open then, and take the enabling back.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvorine-microphone)
set(CPACK_PACKAGE_VENDOR Halvorine)
set(CPACK_PACKAGE_CONTACT "Halvorine <maintainers@halvorine.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "phone's microphone as a sound source for Halvorine")
# The long description follows the summary in the control file.
set(CPACK_COMPONENT_MICROPHONE_DESCRIPTION "Publishes the source Halvorine Microphone on the desktop's sound server
(PulseAudio or PipeWire), through which the Halvorine application plays what a
paired phone's microphone hears. A user service runs it in every graphical
session; it uses no processor time while nothing uses the device.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${HALVORINE_PACKAGE_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL microphone)
set(CPACK_DEBIAN_MICROPHONE_PACKAGE_NAME halvorine-microphone)
set(CPACK_DEBIAN_MICROPHONE_FILE_NAME Halvorine-Microphone.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries with the versions the binaries need, as dpkg-shlibdeps reads
# them off the binaries, and a sound server to publish on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_MICROPHONE_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/package/postinst ${CMAKE_CURRENT_SOURCE_DIR}/package/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)

# Built with everything else, so the application and its tests find it.
# cpack installs what the build made and builds nothing itself.
if(NOT HALVORINE_FUZZ)
  set(HALVORINE_MICROPHONE_PACKAGE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_DEBIAN_MICROPHONE_FILE_NAME})
  add_custom_command(OUTPUT ${HALVORINE_MICROPHONE_PACKAGE}
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CPACK_OUTPUT_CONFIG_FILE}
    DEPENDS halvorine_microphone halvorine_microphone_resources halvorine-microphone-host
            ${CPACK_DEBIAN_MICROPHONE_PACKAGE_CONTROL_EXTRA}
            ${CMAKE_CURRENT_BINARY_DIR}/halvorine-microphone.service
            ${CMAKE_CURRENT_SOURCE_DIR}/package/copyright halvorine_microphone_changelog
            halvorine_microphone_manual
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Packaging the microphone driver"
    VERBATIM)
  add_custom_target(halvorine_microphone_package ALL DEPENDS ${HALVORINE_MICROPHONE_PACKAGE})
  # Where it is, for whoever depends on it.
  set_target_properties(halvorine_microphone_package PROPERTIES PACKAGE_FILE ${HALVORINE_MICROPHONE_PACKAGE})
endif()
