# `cpack` in the package preset's build (`make package`) builds
# ondulo_<version>_<arch>.deb from the install rules, installing into /usr. The
# library dependencies come from the binary through dpkg-shlibdeps, not from a
# list kept by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondulo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ONDULO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "steady MIDI LFO for a synth's controllers")
set(CPACK_PACKAGE_DESCRIPTION
    "Ondulo is a one-window low-frequency oscillator for MIDI equipment. It\n"
    "sends one control change about a hundred times a second to the output\n"
    "port you choose, following a sine, square, saw or triangle wave that you\n"
    "scale with a depth and shift with a centre value.\n"
    "\n"
    "Its speed is a rate in hertz, from 0.1 to 12, or the tempo it measures\n"
    "from the MIDI clock on an input port, one cycle per 1 to 4 beats. A Song\n"
    "Position Pointer on that port restarts the wave. It uses the ALSA\n"
    "sequencer and stores nothing between runs.\n"
    "\n"
    "ondulo-headless is the same LFO without a window, for racks, small\n"
    "boards and autostart: set from the command line, with its ports chosen\n"
    "by name and opened again when they return.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ONDULO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# JUCE opens the X libraries with dlopen at run time, where dpkg-shlibdeps
# cannot see them; they join the computed list. JUCE draws its text in the
# first of a few faces that it finds, Liberation Sans before DejaVu Sans; the
# panel's captions are laid out for Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")

include(CPack)

# The .deb's test (ctest --preset package, make test-package): validates it,
# installs it with apt, starts Ondulo from its menu entry on a private desktop,
# closes it and removes the package again. It needs the package built first,
# as the workflow test-package does.
if(ONDULO_PACKAGE_BUILD)
    enable_testing()
    add_test(NAME package.deb COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-package ${PROJECT_BINARY_DIR})
    set_tests_properties(package.deb PROPERTIES TIMEOUT 1800)
endif()
