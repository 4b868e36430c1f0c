# The image codecs for a Windows build: static libpng and libjpeg from
# ONDULO_WINDOWS_DEPS (scripts/build-win-deps), and MinGW's static zlib,
# named by file so that the linker cannot pick the DLL's import library.

set(ONDULO_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libpng and libjpeg")

set(ondulo_codec_files
    ${ONDULO_WINDOWS_DEPS}/lib/libpng16.a
    ${ONDULO_WINDOWS_DEPS}/lib/libjpeg.a
    /usr/${ONDULO_MINGW_TRIPLET}/lib/libz.a)
foreach(file IN LISTS ondulo_codec_files ITEMS ${ONDULO_WINDOWS_DEPS}/include/jpeglib.h)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "${file} is missing: run scripts/build-win-deps DIR and "
                            "pass -DONDULO_WINDOWS_DEPS=DIR/prefix (make windows does both)")
    endif()
endforeach()

add_library(ondulo_windows_image_codecs INTERFACE)
target_include_directories(ondulo_windows_image_codecs SYSTEM INTERFACE ${ONDULO_WINDOWS_DEPS}/include)
target_link_libraries(ondulo_windows_image_codecs INTERFACE ${ondulo_codec_files})
