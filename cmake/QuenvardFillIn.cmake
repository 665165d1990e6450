# Run by cmake --install (see QuenvardInstall.cmake): fills a file of dist/
# in for this install and puts it in place, 0644, under DESTDIR like every
# other installed file. Sets QUENVARD_UNITDIR for the units' destination.
#   @PREFIX@     the install prefix
#   @TRY_EXEC@   the installed monitor, a plain path
#   @EXEC@       the same, quoted for a desktop entry's Exec=
#   "quenvard"   the group (GROUP in the environment), in the polkit rule
if(DEFINED ENV{UNITDIR} AND NOT "$ENV{UNITDIR}" STREQUAL "")
  set(QUENVARD_UNITDIR "$ENV{UNITDIR}")
else()
  set(QUENVARD_UNITDIR /etc/systemd/system)
endif()

function(quenvard_install_filled_in template folder name)
  set(group quenvard)
  if(DEFINED ENV{GROUP} AND NOT "$ENV{GROUP}" STREQUAL "")
    set(group "$ENV{GROUP}")
  endif()
  # The program fills the autostart template with its own escaping
  # (platform/autostart.cpp); a prefix that would need any is refused here
  # rather than escaped a second way.
  if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/[A-Za-z0-9/._+-]*$")
    message(FATAL_ERROR "The install prefix \"${CMAKE_INSTALL_PREFIX}\" holds characters a desktop entry or a unit "
                        "would have to escape; install under a plain path")
  endif()
  if(NOT group MATCHES "^[A-Za-z_][A-Za-z0-9_.-]*$")
    message(FATAL_ERROR "\"${group}\" is not a group name")
  endif()
  set(program "${CMAKE_INSTALL_PREFIX}/bin/quenvard-monitor")
  file(READ "${template}" text)
  string(REPLACE "@PREFIX@" "${CMAKE_INSTALL_PREFIX}" text "${text}")
  string(REPLACE "@TRY_EXEC@" "${program}" text "${text}")
  string(REPLACE "@EXEC@" "\"${program}\"" text "${text}")
  string(REPLACE "\"quenvard\"" "\"${group}\"" text "${text}")
  set(output "$ENV{DESTDIR}${folder}/${name}")
  message(STATUS "Installing: ${output}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
  file(WRITE "${output}" "${text}")
  file(CHMOD "${output}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${output}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
