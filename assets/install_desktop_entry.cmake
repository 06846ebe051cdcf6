# Run at install time: installs the desktop entry with the program named by its installed path,
# quoted as the desktop entry rules ask when the path holds a space or another reserved
# character. Set before: QB_ENTRY_SOURCE, QB_ENTRY_STAGING (a file in the build folder),
# QB_BINDIR and QB_DATADIR (relative to the prefix).
set(exec "${CMAKE_INSTALL_PREFIX}/${QB_BINDIR}/quillomby")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  # Inside quotes ", `, $ and \ take a backslash; then the value's own escape doubles each one.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
file(READ "${QB_ENTRY_SOURCE}" entry)
string(REPLACE "\nExec=quillomby\n" "\nExec=${exec}\n" entry "${entry}")
file(WRITE "${QB_ENTRY_STAGING}" "${entry}")
file(INSTALL "${QB_ENTRY_STAGING}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${QB_DATADIR}/applications")
