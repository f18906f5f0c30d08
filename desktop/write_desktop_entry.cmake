# Writes OUTPUT, the desktop's entry for the app (share/applications/velmo-korvex.desktop),
# whose Exec names PREFIX/bin/velmo-korvex quoted by the Desktop Entry rules. Run when the
# build lays out the tree (PREFIX: the configured install prefix) and again by
# `cmake --install`, so the entry names the prefix the tree is really installed under.
# Rewritten only when its text changes.
set(exec "${PREFIX}/bin/velmo-korvex")
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${exec}" "${control}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The install prefix holds a control character: a desktop entry cannot name it")
  endif()
endforeach()
string(ASCII 127 control)
string(FIND "${exec}" "${control}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "The install prefix holds a control character: a desktop entry cannot name it")
endif()
# Any character outside the plain ones is quoted; inside the quotes ", `, $ and the backslash
# take a backslash.
if(NOT exec MATCHES "^[A-Za-z0-9/._+,=@-]+$")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# A lone "%" would start a field code; then the value's own string escape doubles every
# backslash once more.
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(text "[Desktop Entry]
Type=Application
Name=Velmo Korvex
Exec=${exec}
Icon=velmo-korvex
Terminal=false
Categories=Network;P2P;
StartupWMClass=velmo-korvex
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
