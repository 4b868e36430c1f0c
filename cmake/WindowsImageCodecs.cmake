# The image codecs for a Windows build: static libpng and libjpeg, which
# scripts/build-win-deps cross-builds from Debian's sources into
# ONDULO_WINDOWS_DEPS (deps/ in the build unless given; the script does
# nothing when they are there already), and MinGW's static zlib, named by
# file so that the linker cannot pick the DLL's import library.

set(ONDULO_WINDOWS_DEPS ${PROJECT_BINARY_DIR}/deps CACHE PATH
    "Where scripts/build-win-deps keeps the sources and builds of libpng and libjpeg, and their prefix/")
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-win-deps ${ONDULO_WINDOWS_DEPS}
    RESULT_VARIABLE ondulo_deps_result)
if(NOT ondulo_deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-win-deps ${ONDULO_WINDOWS_DEPS} failed")
endif()
set(ondulo_windows_prefix ${ONDULO_WINDOWS_DEPS}/prefix)

set(ondulo_codec_files
    ${ondulo_windows_prefix}/lib/libpng16.a
    ${ondulo_windows_prefix}/lib/libjpeg.a
    /usr/${ONDULO_MINGW_TRIPLET}/lib/libz.a)
foreach(file IN LISTS ondulo_codec_files ITEMS ${ondulo_windows_prefix}/include/jpeglib.h)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is missing (libz.a: Debian's libz-mingw-w64-dev)")
    endif()
endforeach()

add_library(ondulo_windows_image_codecs INTERFACE)
target_include_directories(ondulo_windows_image_codecs SYSTEM INTERFACE ${ondulo_windows_prefix}/include)
target_link_libraries(ondulo_windows_image_codecs INTERFACE ${ondulo_codec_files})
