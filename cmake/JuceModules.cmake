# JUCE's modules are INTERFACE libraries that would compile the framework again
# into every target that links them. Compile them once, here, into two static
# libraries: ondulo_juce_base holds what needs no display (core, message loop,
# MIDI) and is what the engine, the ports and the program without a window
# link; ondulo_juce adds the window modules on top of it, for the window
# program and the panel.
#
# The base modules compile alike with or without the window modules beside
# them on Linux (their only checks of JUCE_MODULE_AVAILABLE_juce_gui_* and
# juce_graphics are for other platforms), so one build of them serves both.

set(ondulo_juce_definitions
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

add_library(ondulo_juce_base STATIC)
target_link_libraries(ondulo_juce_base
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC juce::juce_recommended_config_flags)
target_compile_definitions(ondulo_juce_base
    PUBLIC ${ondulo_juce_definitions}
    INTERFACE $<TARGET_PROPERTY:ondulo_juce_base,COMPILE_DEFINITIONS>)

# Consumers see the module headers as system headers: the framework's own
# warnings (for instance GCC 12's -Wdangling-pointer false positives in
# juce_ListenerList.h) stay out of our builds.
target_include_directories(ondulo_juce_base SYSTEM
    INTERFACE $<TARGET_PROPERTY:ondulo_juce_base,INCLUDE_DIRECTORIES>)

set_target_properties(ondulo_juce_base PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(ondulo_juce_base PRIVATE -w)

if(ONDULO_GUI)
    # Linking juce::juce_gui_basics would bring the base modules' sources in a
    # second time, so the window modules' own sources and settings are taken
    # one by one; their dependencies come from ondulo_juce_base.
    add_library(ondulo_juce STATIC)
    foreach(module IN ITEMS juce_data_structures juce_graphics juce_gui_basics)
        get_target_property(module_sources ${module} INTERFACE_SOURCES)
        target_sources(ondulo_juce PRIVATE ${module_sources})
        target_compile_definitions(ondulo_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()

    if(WIN32)
        # For Windows: the static image codecs that scripts/build-win-deps
        # cross-builds, and the DXGI library that juce_gui_basics asks MinGW
        # builds to link (its module's own link settings are not taken above).
        include(cmake/WindowsImageCodecs.cmake)
        target_link_libraries(ondulo_juce PUBLIC ondulo_juce_base ondulo_windows_image_codecs dxgi)
    else()
        # Fonts through freetype and fontconfig; Debian's JUCE decodes images with
        # the system's libpng and libjpeg. The X libraries are opened at run time.
        target_link_libraries(ondulo_juce
            PUBLIC ondulo_juce_base juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            PRIVATE juce::pkgconfig_juce_graphics_LINUX_DEPS)
    endif()

    set_target_properties(ondulo_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(ondulo_juce PRIVATE -w)
endif()
