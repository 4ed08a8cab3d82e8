# What `cmake --install` puts where, in three components that the Debian
# packages take apart (debian/*.install list the same files):
#   cli  kyvaprog, its udev rule, man page, bash completion and the schema
#        of its JSON records: the whole program in a terminal, with no GUI
#        library;
#   gui  the window module with its desktop entry, icon and AppStream data;
#   sim  kyvasim and its man page.
# Included from the top-level CMakeLists.txt once every target exists.
include(GNUInstallDirs)

# --- cli ---------------------------------------------------------------------
install(TARGETS kyvaprog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)

# The udev rule lets the local user open the HID cable's hidraw node. It
# names the cable by the build's vendor ID, four lower-case hex digits.
math(EXPR _vid "${KYVA_USB_VID}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${_vid}" 2 -1 _vid)
string(TOLOWER "${_vid}" _vid)
string(LENGTH "${_vid}" _len)
while(_len LESS 4)
  string(PREPEND _vid "0")
  math(EXPR _len "${_len} + 1")
endwhile()
set(KYVA_UDEV_VID ${_vid})
configure_file(${PROJECT_SOURCE_DIR}/packaging/60-kyvaprog.rules.in
               ${PROJECT_BINARY_DIR}/packaging/60-kyvaprog.rules @ONLY)
# Relative to the prefix, so that an install writes nothing outside it; a
# hand install links the rule into /etc/udev/rules.d (see README).
set(KYVA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where cmake --install puts the udev rule")
install(FILES ${PROJECT_BINARY_DIR}/packaging/60-kyvaprog.rules
        DESTINATION ${KYVA_UDEV_RULES_DIR} COMPONENT cli)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/kyvaprog.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kyvaprog COMPONENT cli)

# The schemas of the JSON records and of the station's log, which scripts
# that read --json or --log may check against.
install(FILES ${PROJECT_SOURCE_DIR}/docs/kyvaprog-records.schema.json
              ${PROJECT_SOURCE_DIR}/docs/kyvaprog-station-log.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kyvaprog COMPONENT cli)

# The man pages, where packaging/ could make them.
if(TARGET manpages)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/kyvaprog.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/kyvasim.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
endif()

# --- gui ---------------------------------------------------------------------
if(TARGET kyvaprog-gui)
  install(TARGETS kyvaprog-gui LIBRARY DESTINATION ${KYVA_GUI_MODULE_INSTALL_DIR} COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/app/gui/kyvaprog.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/app/gui/kyvaprog.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT gui)
  # AppStream names a component by a reverse domain name of the project's.
  set(KYVA_APPSTREAM_ID "example.c_seed_30423739.kyvaprog")
  # The same cable in the AppStream data, so that software centres offer
  # the window when it is plugged in.
  string(TOUPPER ${KYVA_UDEV_VID} KYVA_MODALIAS_VID)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kyvaprog.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/packaging/${KYVA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${KYVA_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)
endif()

# --- sim ---------------------------------------------------------------------
if(TARGET kyvasim)
  install(TARGETS kyvasim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
endif()
