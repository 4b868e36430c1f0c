# The .deb is built the way Debian builds its own packages: with the flags
# that dpkg-buildflags gives (hardening on, no -g, as the package is stripped).
# Included before project(), they become the defaults of CMAKE_<LANG>_FLAGS
# and of the linker flags on the first configure, as CFLAGS, CXXFLAGS and
# LDFLAGS in the environment would; CPPFLAGS go in front of the compilers'.

function(ondulo_dpkg_buildflag flag variable)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
                dpkg-buildflags --get ${flag}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE value
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

ondulo_dpkg_buildflag(CPPFLAGS ondulo_cppflags)
ondulo_dpkg_buildflag(CFLAGS ondulo_cflags)
ondulo_dpkg_buildflag(CXXFLAGS ondulo_cxxflags)
ondulo_dpkg_buildflag(LDFLAGS ondulo_ldflags)

set(CMAKE_C_FLAGS_INIT "${ondulo_cppflags} ${ondulo_cflags}")
set(CMAKE_CXX_FLAGS_INIT "${ondulo_cppflags} ${ondulo_cxxflags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ondulo_ldflags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ondulo_ldflags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ondulo_ldflags}")
