# Removes the files that an install listed in its manifest, under $DESTDIR if
# that is set (the manifest holds the paths without it).
#
#     cmake -DMANIFEST=BUILD_DIR/install_manifest.txt -P cmake/Uninstall.cmake

if(NOT EXISTS "${MANIFEST}")
    message(FATAL_ERROR "Nothing installed from this build: ${MANIFEST} is missing")
endif()

file(STRINGS "${MANIFEST}" files)
foreach(file IN LISTS files)
    message(STATUS "Removing: $ENV{DESTDIR}${file}")
    file(REMOVE "$ENV{DESTDIR}${file}")
endforeach()
