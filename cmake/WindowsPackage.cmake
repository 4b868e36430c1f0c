# The Windows build: one self-contained Ondulo.exe, linked statically so that
# it imports only Windows' own DLLs, and `cpack` (make windows) zips it with a
# README and the licence texts of everything linked into it, into
# Ondulo-<version>-windows-x64.zip in the build directory.

set_target_properties(ondulo PROPERTIES
    WIN32_EXECUTABLE ON
    OUTPUT_NAME Ondulo)
target_link_options(ondulo PRIVATE -static -static-libgcc -static-libstdc++)

set(ondulo_windows_data ${PROJECT_SOURCE_DIR}/data/windows)
set(ondulo_windows_dir ${PROJECT_BINARY_DIR}/data/windows)

# The version and the description that Explorer shows for the program.
configure_file(${ondulo_windows_data}/ondulo.rc.in ${ondulo_windows_dir}/ondulo.rc @ONLY)
target_sources(ondulo PRIVATE ${ondulo_windows_dir}/ondulo.rc)
configure_file(${ondulo_windows_data}/README.txt.in ${ondulo_windows_dir}/README.txt @ONLY)

install(TARGETS ondulo RUNTIME DESTINATION .)
install(FILES ${ondulo_windows_dir}/README.txt DESTINATION .)

# Each licence under the name of what it covers. The codecs' texts come from
# the sources they were built from.
file(GLOB ondulo_png_source LIST_DIRECTORIES true ${ONDULO_WINDOWS_DEPS}/src/libpng1.6-*)
file(GLOB ondulo_jpeg_source LIST_DIRECTORIES true ${ONDULO_WINDOWS_DEPS}/src/libjpeg-turbo-*)
set(ondulo_licences
    "${ondulo_windows_data}/LICENCES.txt=LICENCES.txt"
    "/usr/share/common-licenses/GPL-3=GPL-3.txt"
    "/usr/share/doc/juce-modules-source/copyright=JUCE.txt"
    "${ondulo_png_source}/LICENSE=libpng.txt"
    "${ondulo_jpeg_source}/LICENSE.md=libjpeg-turbo.txt"
    "${ondulo_jpeg_source}/README.ijg=libjpeg-turbo-IJG.txt"
    "/usr/share/doc/libz-mingw-w64/copyright=zlib.txt"
    "/usr/share/doc/mingw-w64-common/copyright=MinGW-w64-runtime.txt"
    "/usr/share/doc/gcc-mingw-w64-base/copyright=GCC-runtime.txt")
foreach(entry IN LISTS ondulo_licences)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "The licence text ${source} is missing")
    endif()
    install(FILES "${source}" DESTINATION licences RENAME "${name}")
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Ondulo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The zip and its one folder; the tests find them by this name (CPack's
# module leaves its own variable set to the source package's name).
set(ondulo_windows_zip_name Ondulo-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_FILE_NAME ${ondulo_windows_zip_name})
set(CPACK_STRIP_FILES ON)
include(CPack)

# The zip's tests, on this machine (tests/windows).
enable_testing()
add_subdirectory(tests/windows)
