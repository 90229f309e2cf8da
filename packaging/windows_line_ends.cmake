# Run at install time on Windows (install(SCRIPT)): the text files of the installed tree get
# Windows line ends (CRLF), so that Notepad and other Windows tools show them as lines. Binary
# files are left alone; files already in CRLF stay as they are.
# Reads WINDOWS_TEXT_FILES (globs relative to the install prefix).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(pattern IN LISTS WINDOWS_TEXT_FILES)
  file(GLOB files "${root}/${pattern}")
  foreach(file IN LISTS files)
    file(READ "${file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${file}" "${text}")
  endforeach()
endforeach()
