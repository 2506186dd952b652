# Writes OUT: one C++ string constant per file of DIR (index.html, app.js, app.css), as byte
# arrays so that no character of the files needs escaping.
set(text "// Made by embed_assets.cmake from tools/qeldoc/serve/assets; do not edit.\n#pragma once\n\n")
foreach(pair "kIndexHtml:index.html" "kAppJs:app.js" "kAppCss:app.css")
  string(REPLACE ":" ";" parts ${pair})
  list(GET parts 0 name)
  list(GET parts 1 file)
  file(READ ${DIR}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "inline constexpr char ${name}Bytes[] = {${bytes} 0};\n")
  string(APPEND text "inline constexpr const char* ${name} = ${name}Bytes;\n\n")
endforeach()
file(WRITE ${OUT} "${text}")
