# Writes the manual page of a tool from the tool's own --help and --version, so that the page
# and the help cannot say different things. Run at build time, after the tool is built:
#   cmake -DTOOL=<path of the tool> -DNAME=<name> -DSUMMARY=<one line> -DOUT=<file.1>
#         -DVERSION=<project version> -P QelManPage.cmake
# The page has NAME, SYNOPSIS (the usage line), DESCRIPTION (the whole --help), one section
# per command (its --help; found by following the "Subcommands:" lists down the tree) and
# VERSION (the --version text).

function(_qel_help out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE text ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NAME} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# roff text shown as it is: backslashes escaped, a line that would start a request guarded.
function(_qel_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The command names listed under "Subcommands:" in a help text.
function(_qel_subcommands out text)
  set(names "")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^  ([^ ]+)")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(inside AND NOT line MATCHES "^   ")
      set(inside FALSE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(_page "")
function(_qel_command_sections)  # ARGN: the command path so far
  _qel_help(text ${ARGN})
  _qel_subcommands(subs "${text}")
  foreach(sub IN LISTS subs)
    _qel_help(subtext ${ARGN} ${sub})
    _qel_roff(body "${subtext}")
    string(REPLACE ";" " " path "${NAME};${ARGN};${sub}")
    string(APPEND _page ".SS \"${path}\"\n.nf\n${body}.fi\n")
    set(_page "${_page}" PARENT_SCOPE)
    _qel_command_sections(${ARGN} ${sub})
    set(_page "${_page}" PARENT_SCOPE)
  endforeach()
  set(_page "${_page}" PARENT_SCOPE)
endfunction()

_qel_help(help)
string(REGEX MATCH "Usage: [^\n]*" usage "${help}")
string(REGEX REPLACE "^Usage: " "" usage "${usage}")
execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
string(TOUPPER "${NAME}" upper)
_qel_roff(summary "${SUMMARY}")
_qel_roff(usage "${usage}")
_qel_roff(description "${help}")
_qel_roff(version "${version}")
set(_page ".TH ${upper} 1 \"\" \"qel ${VERSION}\" \"User Commands\"\n.SH NAME\n${NAME} \\- ${summary}\n")
string(APPEND _page ".SH SYNOPSIS\n.nf\n${usage}\n.fi\n.SH DESCRIPTION\n.nf\n${description}.fi\n")
_qel_subcommands(top "${help}")
if(top)
  string(APPEND _page ".SH COMMANDS\n")
  _qel_command_sections()
endif()
string(APPEND _page ".SH VERSION\n.nf\n${version}.fi\n")
file(WRITE ${OUT}.new "${_page}")
file(RENAME ${OUT}.new ${OUT})
