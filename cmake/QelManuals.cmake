# Manual pages and bash completion of the tools. The pages are made at build time from each
# tool's --help (cmake/QelManPage.cmake), so they say what the built tool says; the completion
# (tools/shell/qel-tools.bash) asks the tool itself for its commands and options while the
# user types. Both are installed with the tools:
#   share/man/man1/<tool>.1
#   share/bash-completion/completions/<tool>
# Included by cmake/QelInstall.cmake, when every tool target is defined.

set(_qel_summary_hoecnv "convert bilevel images between raw rows, MH, MR, MMR and run-length coding")
set(_qel_summary_qeldoc "the image document archive from the shell")
set(_qel_summary_notesdb "administration of Notes databases")
set(QEL_COMPLETION_SCRIPT ${PROJECT_SOURCE_DIR}/tools/shell/qel-tools.bash)

set(_qel_pages)
foreach(tool hoecnv qeldoc notesdb)
  if(NOT TARGET ${tool})
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool}
            "-DSUMMARY=${_qel_summary_${tool}}" -DOUT=${page} -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/QelManPage.cmake
    DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/QelManPage.cmake
    COMMENT "Manual page of ${tool} from its --help"
    VERBATIM)
  list(APPEND _qel_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
  # bash-completion loads a command's completion from a file of the command's name.
  install(FILES ${QEL_COMPLETION_SCRIPT} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${tool} COMPONENT Runtime)
endforeach()
if(_qel_pages)
  add_custom_target(qel_manuals ALL DEPENDS ${_qel_pages})
endif()
