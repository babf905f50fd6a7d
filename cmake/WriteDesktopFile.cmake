# Run by the install step (cmake/Install.cmake): writes the desktop file with the full path
# of the program in the prefix being installed to. A path with characters the desktop
# file's Exec key reserves is quoted and escaped as that key requires.
cmake_path(ABSOLUTE_PATH marrowgate_desktop_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}"
  OUTPUT_VARIABLE marrowgate_desktop_program)
string(APPEND marrowgate_desktop_program "/marrowgate")
# A line break cannot be written into the key, and a percent sign would start a field code
# (the desktop's own check of the program does not read it escaped).
if(marrowgate_desktop_program MATCHES "[\n\r%]")
  message(FATAL_ERROR "The desktop file cannot name a program whose path holds a line break or a percent sign: "
    "${marrowgate_desktop_program}")
endif()
if(marrowgate_desktop_program MATCHES "[^A-Za-z0-9/._+-]")
  # Inside double quotes a backslash, a double quote, a backtick and a dollar sign take a
  # backslash; then every backslash is doubled, as in any string value of the file.
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" marrowgate_desktop_program "${marrowgate_desktop_program}")
  string(REPLACE "\\" "\\\\" marrowgate_desktop_program "${marrowgate_desktop_program}")
  set(marrowgate_desktop_program "\"${marrowgate_desktop_program}\"")
endif()
set(program "${marrowgate_desktop_program}")
configure_file("${marrowgate_desktop_template}" "${marrowgate_desktop_file}" @ONLY)
