# Writes the desktop entry at install time, for the prefix of the install
# itself (`cmake --install --prefix` may differ from the configured one).
# Set before: ZUNVO_DESKTOP_TEMPLATE, ZUNVO_DESKTOP_OUTPUT, ZUNVO_PROGRAM_SUBDIR.
set(program "${CMAKE_INSTALL_PREFIX}/${ZUNVO_PROGRAM_SUBDIR}/zunvo影音")
# Quoted only when it must be: simple openers (xdg-open without a desktop
# session) take the Exec line's first word as it stands.
set(needs_quotes "[] \t\"'\\\\><~|&;$*?#()`[]")
if(program MATCHES "${needs_quotes}")
  # Inside quotes ", `, $ and \ take a backslash; then every backslash of a
  # desktop entry's string value doubles.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
  string(REPLACE "\\" "\\\\" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "%" "%%" ZUNVO_INSTALLED_EXEC "${program}")
configure_file("${ZUNVO_DESKTOP_TEMPLATE}" "${ZUNVO_DESKTOP_OUTPUT}" @ONLY)
