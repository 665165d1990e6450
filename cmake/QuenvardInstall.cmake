# What make install puts in place as files, as install() rules, so that
# `cmake --install build` does the same; each step of scripts/install.d
# installs its own component (programs, autostart, poweroff, guard), and
# what needs the machine's group and kernel (the store, the ping range)
# stays with its step. Two more components serve a full `cmake --install`
# and the package: the manual pages (man) and the alert rules (alerts).
#
# Three files are filled in when they are installed, not when they are
# built: the autostart entry and the guard service's unit name the program
# under the install prefix (which --prefix may change), and the polkit rule
# names the group that may power off. The install steps' own variables
# reach them through the environment: GROUP (quenvard) and UNITDIR
# (/etc/systemd/system; a package puts units in /lib/systemd/system).

set(dist ${CMAKE_SOURCE_DIR}/dist)

install(TARGETS quenvard-monitor quenvard-reg RUNTIME DESTINATION bin COMPONENT programs)
install(TARGETS quenvard-guardd RUNTIME DESTINATION sbin COMPONENT guard)

# Fills TEMPLATE in at install time and installs it as FOLDER/NAME (0644).
function(quenvard_install_filled component template folder name)
  install(CODE "
    include(\"${CMAKE_SOURCE_DIR}/cmake/QuenvardFillIn.cmake\")
    quenvard_install_filled_in(\"${template}\" \"${folder}\" ${name})
  " COMPONENT ${component})
endfunction()

quenvard_install_filled(autostart ${dist}/autostart/quenvard-monitor.desktop.in
  /etc/xdg/autostart quenvard-monitor.desktop)
quenvard_install_filled(poweroff ${dist}/polkit/50-quenvard-poweroff.rules
  /etc/polkit-1/rules.d 50-quenvard-poweroff.rules)
quenvard_install_filled(poweroff ${dist}/systemd/quenvard-poweroff.service
  "\${QUENVARD_UNITDIR}" quenvard-poweroff.service)
quenvard_install_filled(guard ${dist}/systemd/quenvard-guardd.service.in
  "\${QUENVARD_UNITDIR}" quenvard-guardd.service)

install(FILES ${CMAKE_BINARY_DIR}/man/quenvard-monitor.1 DESTINATION share/man/man1 COMPONENT man)
install(FILES ${CMAKE_BINARY_DIR}/man/quenvard-reg.8 ${CMAKE_BINARY_DIR}/man/quenvard-guardd.8
  DESTINATION share/man/man8 COMPONENT man)
install(FILES ${dist}/prometheus/quenvard-monitor.rules.yml DESTINATION share/quenvard-monitor/prometheus
  COMPONENT alerts)
