# The install step: `cmake --install build [--prefix P]` puts the browser where the desktop
# finds it: the program, the web-process module, the desktop file, the icons and the
# AppStream metadata. Every file goes to the component "browser", the only one, so that a
# test that installs that component into a prefix of its own (tests/install) leaves the
# manifest of a whole install (build/install_manifest.txt, which uninstalling reads) alone.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME browser)
set(MARROWGATE_APPLICATION_ID com.vannicostrel.Browser)

# The installed program finds the module relative to its own folder, so an install moved
# to another prefix (`--prefix`, a staging DESTDIR) still finds it.
set(MARROWGATE_WEB_PROCESS_EXTENSIONS_DESTINATION ${CMAKE_INSTALL_LIBDIR}/marrowgate/web-process-extensions)
file(RELATIVE_PATH MARROWGATE_WEB_PROCESS_EXTENSIONS_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_LIBDIR}/marrowgate/web-process-extensions)

# The install rules, once the targets exist.
function(marrowgate_install_rules)
  set(id ${MARROWGATE_APPLICATION_ID})
  set(packaging ${PROJECT_SOURCE_DIR}/packaging)
  set(out ${PROJECT_BINARY_DIR}/packaging)
  install(TARGETS marrowgate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS marrowgate-webprocess LIBRARY DESTINATION ${MARROWGATE_WEB_PROCESS_EXTENSIONS_DESTINATION})

  # The application icon is the logo mark the start view draws, written as SVG by the
  # chrome's own painter; the symbolic one is drawn by hand in the same shapes.
  add_executable(marrowgate-mark-icon ${packaging}/MarkIcon.cpp)
  target_link_libraries(marrowgate-mark-icon PRIVATE chrome)
  add_custom_command(OUTPUT ${out}/${id}.svg
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND marrowgate-mark-icon ${out}/${id}.svg
    DEPENDS marrowgate-mark-icon VERBATIM)
  add_custom_target(marrowgate-icon ALL DEPENDS ${out}/${id}.svg)
  install(FILES ${out}/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${packaging}/${id}-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)

  # The desktop file names the installed program by its full path, which is known only at
  # install time (`--prefix`): it is written then.
  install(CODE "
    set(marrowgate_desktop_bindir \"${CMAKE_INSTALL_BINDIR}\")
    set(marrowgate_desktop_template \"${packaging}/${id}.desktop.in\")
    set(marrowgate_desktop_file \"${out}/${id}.desktop\")
  ")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/WriteDesktopFile.cmake)
  install(FILES ${out}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  set(MARROWGATE_VERSION_TEXT ${PROJECT_VERSION})
  configure_file(${packaging}/${id}.metainfo.xml.in ${out}/${id}.metainfo.xml @ONLY)
  install(FILES ${out}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endfunction()
