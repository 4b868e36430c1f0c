# Removes the build directory of every configure preset of CMakePresets.json
# (make clean). The directories are read from the presets, where they are
# written once.
#
#     cmake -P cmake/RemoveBuilds.cmake

get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(READ ${source_dir}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${index} name)
    string(JSON dir ERROR_VARIABLE none GET "${presets}" configurePresets ${index} binaryDir)
    if(none)
        continue()
    endif()
    string(REPLACE "\${sourceDir}" "${source_dir}" dir "${dir}")
    string(REPLACE "\${presetName}" "${name}" dir "${dir}")
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${source_dir}")
    if(dir STREQUAL source_dir)
        message(FATAL_ERROR "The preset ${name} builds in the source directory itself: not removed")
    endif()
    if(EXISTS "${dir}")
        message(STATUS "Removing ${dir}")
        file(REMOVE_RECURSE "${dir}")
    endif()
endforeach()
