# The chrome's symbols as the toolkit's encoded symbolic bitmaps, built into the program.
#
# The chrome draws its symbols (src/platform/toolkit/Symbols.cpp) at 12, 14 and 16 pixels,
# on displays of scale 1 and 2. The icon theme has most of them only as SVG at those sizes,
# and drawing an SVG makes the toolkit load the SVG renderer and its libraries (some 6 MiB)
# at the first frame. So the build renders each symbol's SVG from the installed theme at
# every size the chrome asks for, with the toolkit's own encoder, into resources under
# /com/vannicostrel/Browser/symbols/<pixels>/<icon>.symbolic.png that the toolkit reads with
# its built-in PNG reader and the chrome recolours like any symbolic icon.
find_program(GTK4_ENCODE_SYMBOLIC_SVG gtk4-encode-symbolic-svg REQUIRED)
set(MARROWGATE_SYMBOLS_THEME "Adwaita" CACHE STRING "The icon theme the built-in symbols are rendered from")
set(MARROWGATE_SYMBOLS_THEME_DIR "/usr/share/icons/${MARROWGATE_SYMBOLS_THEME}" CACHE PATH
  "The folder of that icon theme")

# Every icon Symbols.cpp's table names, and the window buttons'.
set(marrowgate_symbol_icons
  non-starred-symbolic starred-symbolic window-close-symbolic list-add-symbolic
  go-previous-symbolic go-next-symbolic view-refresh-symbolic format-justify-left-symbolic
  format-justify-fill-symbolic dialog-password-symbolic view-more-horizontal-symbolic
  weather-clear-night-symbolic web-browser-symbolic system-search-symbolic
  channel-secure-symbolic channel-insecure-symbolic dialog-warning-symbolic document-open-recent-symbolic
  avatar-default-symbolic emblem-system-symbolic tab-new-symbolic
  preferences-desktop-appearance-symbolic security-high-symbolic folder-download-symbolic
  application-x-addon-symbolic power-profile-balanced-symbolic document-save-symbolic
  preferences-other-symbolic help-about-symbolic process-working-symbolic
  window-minimize-symbolic window-maximize-symbolic window-restore-symbolic)
# Device pixels: 12, 14 and 16 logical pixels at scales 1 and 2.
set(marrowgate_symbol_pixels 12 14 16 24 28 32)

function(marrowgate_symbol_resources target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/symbols)
  set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/com/vannicostrel/Browser/symbols\">\n")
  set(pngs)
  foreach(icon ${marrowgate_symbol_icons})
    file(GLOB svg ${MARROWGATE_SYMBOLS_THEME_DIR}/scalable/*/${icon}.svg
      ${MARROWGATE_SYMBOLS_THEME_DIR}/scalable-up-to-32/*/${icon}.svg)
    list(LENGTH svg found)
    if(found EQUAL 0)
      message(FATAL_ERROR "symbols: ${icon}.svg is not in ${MARROWGATE_SYMBOLS_THEME_DIR} (scripts/install-deps installs the theme)")
    endif()
    list(GET svg 0 svg)
    foreach(pixels ${marrowgate_symbol_pixels})
      set(png ${out}/${pixels}/${icon}.symbolic.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/${pixels}
        COMMAND ${GTK4_ENCODE_SYMBOLIC_SVG} -o ${out}/${pixels} ${svg} ${pixels}x${pixels}
        DEPENDS ${svg} VERBATIM)
      list(APPEND pngs ${png})
      string(APPEND xml "    <file>${pixels}/${icon}.symbolic.png</file>\n")
    endforeach()
  endforeach()
  string(APPEND xml "  </gresource>\n</gresources>\n")
  file(GENERATE OUTPUT ${out}/symbols.gresource.xml CONTENT "${xml}")
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/symbol-resources.c
    COMMAND ${GLIB_COMPILE_RESOURCES} --generate-source --c-name symbol_resources
      --sourcedir=${out} --target=${CMAKE_CURRENT_BINARY_DIR}/symbol-resources.c ${out}/symbols.gresource.xml
    DEPENDS ${out}/symbols.gresource.xml ${pngs})
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/symbol-resources.c)
  target_compile_definitions(${target} PRIVATE MARROWGATE_SYMBOLS_THEME="${MARROWGATE_SYMBOLS_THEME}")
endfunction()
