# Installs Ondulo the way a Linux desktop expects it: the program and
# ondulo-headless, its twin without a window, the menu entry and icons, the
# AppStream metainfo, the manual pages and the copyright. The PNG icons are
# rendered from the one SVG and the manual pages and the changelog are
# compressed at build time, so only their sources are kept.

include(GNUInstallDirs)

# Until the project has a home of its own, these name a reserved .example
# host: they appear in the metainfo, the package's control data and changelog.
set(ONDULO_HOMEPAGE "https://ondulo.example" CACHE STRING "Ondulo's home page")
set(ONDULO_MAINTAINER "Ondulo developers <maintainers@ondulo.example>"
    CACHE STRING "Name and address of the package's maintainer")
set(ONDULO_APPSTREAM_ID org.ondulo.ondulo)

set(ondulo_linux_data ${PROJECT_SOURCE_DIR}/data/linux)
set(ondulo_generated ${PROJECT_BINARY_DIR}/data)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(ondulo_icon_sizes 16 22 24 32 48 64 128 256)
set(ondulo_data_outputs)
foreach(size IN LISTS ondulo_icon_sizes)
    set(png ${ondulo_generated}/icons/${size}x${size}/ondulo.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ondulo_generated}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                ${ondulo_linux_data}/ondulo.svg
        DEPENDS ${ondulo_linux_data}/ondulo.svg
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND ondulo_data_outputs ${png})
    install(FILES ${png}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The project's version, maintainer and home page are filled in from here.
configure_file(${ondulo_linux_data}/changelog.in ${ondulo_generated}/changelog @ONLY)
configure_file(${ondulo_linux_data}/${ONDULO_APPSTREAM_ID}.metainfo.xml.in
    ${ondulo_generated}/${ONDULO_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${ondulo_linux_data}/ondulo.1.in ${ondulo_generated}/ondulo.1 @ONLY)
configure_file(${ondulo_linux_data}/ondulo-headless.1.in ${ondulo_generated}/ondulo-headless.1 @ONLY)

# gzip -n leaves out the name and time stamp, so the archives are reproducible.
foreach(source IN ITEMS ${ondulo_generated}/ondulo.1 ${ondulo_generated}/ondulo-headless.1
                       ${ondulo_generated}/changelog)
    get_filename_component(name ${source} NAME)
    set(archive ${ondulo_generated}/${name}.gz)
    add_custom_command(OUTPUT ${archive}
        COMMAND ${GZIP} -9 -n -c ${source} > ${archive}
        DEPENDS ${source}
        COMMENT "Compressing ${name}")
    list(APPEND ondulo_data_outputs ${archive})
endforeach()

add_custom_target(ondulo_desktop_data ALL DEPENDS ${ondulo_data_outputs})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

install(TARGETS ondulo ondulo-headless RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ondulo_linux_data}/ondulo.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ondulo_linux_data}/ondulo.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ondulo_generated}/${ONDULO_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ondulo_generated}/ondulo.1.gz ${ondulo_generated}/ondulo-headless.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ondulo_linux_data}/copyright ${ondulo_generated}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ondulo)
# A settings file of ondulo-headless to start from, as its manual page shows it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/rack-example.toml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ondulo/examples)
# The systemd user unit that runs ondulo-headless on ~/.config/ondulo/rack.toml
# at login once the user enables it; installed disabled, as user units are.
install(FILES ${ondulo_linux_data}/ondulo-headless.service
    DESTINATION lib/systemd/user)

# The target uninstall (make uninstall): removes exactly what the last install
# from this build put there, as CMake's own install_manifest.txt lists it,
# under $DESTDIR if that is set, as it was for the install.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
    VERBATIM)
