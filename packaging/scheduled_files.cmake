# Runs at install time (install(SCRIPT)): the scheduled check's service and cron line name the program
# where this install puts it, so an install under any prefix (cmake --install --prefix ~/.local, the
# package's /usr) starts from a scheduler that searches no user's PATH.
# In: TARNWELL_PACKAGING_SOURCE, TARNWELL_SCHEDULED_OUT, TARNWELL_BINDIR (as GNUInstallDirs gives it).
if(IS_ABSOLUTE "${TARNWELL_BINDIR}")
  set(TARNWELL_PROGRAM "${TARNWELL_BINDIR}/Tarnwell")
else()
  set(TARNWELL_PROGRAM "${CMAKE_INSTALL_PREFIX}/${TARNWELL_BINDIR}/Tarnwell")
endif()
configure_file("${TARNWELL_PACKAGING_SOURCE}/systemd/tarnwell-check.service.in"
               "${TARNWELL_SCHEDULED_OUT}/tarnwell-check.service" @ONLY)
configure_file("${TARNWELL_PACKAGING_SOURCE}/cron.example.in" "${TARNWELL_SCHEDULED_OUT}/cron.example" @ONLY)
