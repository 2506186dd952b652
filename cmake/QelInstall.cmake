# Install rules of the whole project, the pkg-config files and the CMake package, plus the
# C example program. Included once, at the end of the top-level CMakeLists.txt, so every
# target of the build is defined by then; each target is installed only when this build
# defines it (QEL_AREAS may leave folders out).
#
# Installed tree (relocatable: every path inside it is relative, so `cmake --install
# --prefix ANYWHERE` works without reconfiguring):
#   bin/                              qeldoc, hoecnv, notesdb
#   lib/                              libqeldf.so.1, libqeldnhcv.so.1 and the platform
#                                     libraries they load at run time, with .so links
#   lib/qel/modules/                  modules loaded by name along LIBPATH (plain names:
#                                     IXTIFF.so, ITEXT.so, IPICT.so, libQELDNMMR.so,
#                                     libqelDnX2P.so)
#   lib/pkgconfig/                    qeldf.pc, qeldnhcv.pc
#   lib/cmake/Qel/                    QelConfig.cmake, QelConfigVersion.cmake
#   include/                          qeldf.h, qeldnhcv.h
#   share/qel/notes.ini.template      NOTES.INI with the import filter lines
#   share/man/man1/                   qeldoc.1, hoecnv.1, notesdb.1 (made from their --help)
#   share/bash-completion/completions/ qeldoc, hoecnv, notesdb

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QEL_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/qel/modules)
set(QEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qel)
set(QEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(QEL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qel)

# The relative way from one installed folder to another, as the $ORIGIN-based RPATHs and the
# relocatable package files need it ("" when both are the same folder).
function(qel_install_relative from to out)
  file(RELATIVE_PATH rel /qelroot/${from} /qelroot/${to})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

qel_install_relative(${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} _qel_bin_to_lib)
qel_install_relative(${QEL_INSTALL_PKGCONFIGDIR} . _qel_pc_to_prefix)
qel_install_relative(${QEL_INSTALL_CMAKEDIR} . _qel_cmake_to_prefix)

# ---- Libraries linked by programs: versioned, found beside each other ----------------------
# The archive library and the converter carry the interface version 1; the platform libraries
# the archive needs at run time get the same, so an incompatible platform change can be told
# apart later. A program linked against one records its SONAME (libqeldf.so.1); the plain
# .so link is for the linker only.
set(_qel_libraries qeldf qeldnhcv inotes qelhost qelf4log)
foreach(lib IN LISTS _qel_libraries)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${lib}
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
      COMPONENT Runtime)
  endif()
endforeach()

# ---- Modules loaded by name --------------------------------------------------------------
# DosLoadModule opens "<dir>/<NAME>.so" for each LIBPATH folder, so these keep their plain
# file names: no version suffix, no SONAME change. Today they need only system libraries; the
# RPATH to the library folder keeps them loadable should one come to link a project library.
qel_install_relative(${QEL_INSTALL_MODULEDIR} ${CMAKE_INSTALL_LIBDIR} _qel_module_to_lib)
foreach(module qelfilter_ixtiff qelfilter_text qelfilter_picture QELDNMMR qelDnX2P)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN/${_qel_module_to_lib}")
    install(TARGETS ${module}
      LIBRARY DESTINATION ${QEL_INSTALL_MODULEDIR} NAMELINK_SKIP
      COMPONENT Runtime)
  endif()
endforeach()

# The template serves environments of the archive, so it comes with the archive library.
if(TARGET qeldf AND EXISTS ${PROJECT_SOURCE_DIR}/platform/filters/notes.ini.template)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/filters/notes.ini.template
    DESTINATION ${QEL_INSTALL_DATADIR} COMPONENT Runtime)
endif()

# ---- Tools ---------------------------------------------------------------------------------
# qeldoc's module of the large parts (serve, PDF output) lies in qel/qeldoc below the library
# folder, where qeldoc looks for it when one of them runs.
set(QEL_INSTALL_QELDOCDIR ${CMAKE_INSTALL_LIBDIR}/qel/qeldoc)
qel_install_relative(${QEL_INSTALL_QELDOCDIR} ${CMAKE_INSTALL_LIBDIR} _qel_qeldoc_to_lib)
if(TARGET qeldoc_parts)
  set_target_properties(qeldoc_parts PROPERTIES INSTALL_RPATH "$ORIGIN/${_qel_qeldoc_to_lib}")
  install(TARGETS qeldoc_parts LIBRARY DESTINATION ${QEL_INSTALL_QELDOCDIR} COMPONENT Runtime)
endif()
foreach(tool qeldoc hoecnv notesdb)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${_qel_bin_to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  endif()
endforeach()

# ---- Manual pages and bash completion of the tools -----------------------------------------
include(QelManuals)

# ---- Headers, pkg-config, CMake package ---------------------------------------------------
foreach(lib qeldf qeldnhcv)
  if(TARGET ${lib})
    install(FILES ${PROJECT_SOURCE_DIR}/include/${lib}.h
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
  endif()
endforeach()

# pkg-config files find the prefix from their own place (${pcfiledir}), so a moved or
# --prefix install needs no rewrite. moduledir and notesinitemplate tell a program's set-up
# where LIBPATH must point and where the NOTES.INI template lies.
set(QEL_PC_PREFIX "\${pcfiledir}/${_qel_pc_to_prefix}")
set(_qel_pc_qeldf_description "Image document archive over the embedded document database")
set(_qel_pc_qeldnhcv_description "Bilevel image conversion (raw, MH, MR, MMR, run-length)")
set(_qel_package_libraries)
foreach(pc qeldf qeldnhcv)
  if(TARGET ${pc})
    list(APPEND _qel_package_libraries ${pc})
    set(QEL_PC_NAME ${pc})
    set(QEL_PC_DESCRIPTION "${_qel_pc_${pc}_description}")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY CONTENT [=[
prefix=@QEL_PC_PREFIX@
exec_prefix=${prefix}
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@
moduledir=${prefix}/@QEL_INSTALL_MODULEDIR@
notesinitemplate=${prefix}/@QEL_INSTALL_DATADIR@/notes.ini.template

Name: @QEL_PC_NAME@
Description: @QEL_PC_DESCRIPTION@
Version: @PROJECT_VERSION@
Libs: -L${libdir} -l@QEL_PC_NAME@
Cflags: -I${includedir}
]=])
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc
      DESTINATION ${QEL_INSTALL_PKGCONFIGDIR} COMPONENT Development)
  endif()
endforeach()

# find_package(Qel [1] [COMPONENTS qeldf qeldnhcv]) gives the imported targets Qel::qeldf and
# Qel::qeldnhcv; the file locates the prefix from its own place, like the .pc files.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake/QelConfig.cmake @ONLY CONTENT [=[
# QelConfig.cmake - the installed image document archive and bilevel image converter.
#   Qel::qeldf     libqeldf.so (header qeldf.h)
#   Qel::qeldnhcv  libqeldnhcv.so (header qeldnhcv.h)
# Also sets Qel_MODULE_DIR (the folder LIBPATH must name, so the archive finds its filter and
# image modules), Qel_NOTES_INI_TEMPLATE and Qel_BIN_DIR (qeldoc, hoecnv, notesdb).
get_filename_component(_qel_prefix "${CMAKE_CURRENT_LIST_DIR}/@_qel_cmake_to_prefix@" ABSOLUTE)
set(Qel_MODULE_DIR "${_qel_prefix}/@QEL_INSTALL_MODULEDIR@")
set(Qel_NOTES_INI_TEMPLATE "${_qel_prefix}/@QEL_INSTALL_DATADIR@/notes.ini.template")
set(Qel_BIN_DIR "${_qel_prefix}/@CMAKE_INSTALL_BINDIR@")
set(Qel_INCLUDE_DIR "${_qel_prefix}/@CMAKE_INSTALL_INCLUDEDIR@")

foreach(_qel_lib IN ITEMS @_qel_package_libraries@)
  set(_qel_file "${_qel_prefix}/@CMAKE_INSTALL_LIBDIR@/lib${_qel_lib}.so.@PROJECT_VERSION@")
  if(NOT EXISTS "${_qel_file}")
    set(Qel_${_qel_lib}_FOUND FALSE)
    continue()
  endif()
  set(Qel_${_qel_lib}_FOUND TRUE)
  if(NOT TARGET Qel::${_qel_lib})
    add_library(Qel::${_qel_lib} SHARED IMPORTED)
    set_target_properties(Qel::${_qel_lib} PROPERTIES
      IMPORTED_LOCATION "${_qel_file}"
      IMPORTED_SONAME "lib${_qel_lib}.so.@PROJECT_VERSION_MAJOR@"
      INTERFACE_INCLUDE_DIRECTORIES "${Qel_INCLUDE_DIR}")
  endif()
endforeach()

set(_qel_wanted ${Qel_FIND_COMPONENTS})
if(NOT _qel_wanted)
  set(_qel_wanted @_qel_package_libraries@)
endif()
foreach(_qel_lib IN LISTS _qel_wanted)
  if(NOT Qel_${_qel_lib}_FOUND)
    if(Qel_FIND_REQUIRED_${_qel_lib} OR NOT Qel_FIND_COMPONENTS)
      set(Qel_FOUND FALSE)
      string(APPEND Qel_NOT_FOUND_MESSAGE "lib${_qel_lib} is not installed under ${_qel_prefix}. ")
    endif()
  endif()
endforeach()
unset(_qel_wanted)
unset(_qel_lib)
unset(_qel_file)
unset(_qel_prefix)
]=])
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/QelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/QelConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/QelConfigVersion.cmake
  DESTINATION ${QEL_INSTALL_CMAKEDIR} COMPONENT Development)

# ---- The C example ------------------------------------------------------------------------
# Built with the project (and run by tests/install); not installed.
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt AND TARGET qeldf AND TARGET qeldnhcv)
  qel_add_optional_subdir(examples)
endif()
