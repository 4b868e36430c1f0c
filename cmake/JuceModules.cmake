# JUCE's modules are INTERFACE libraries that would compile the framework again
# into every target that links them. Compile them once, here, into one static
# library that the app, the tests and the benchmarks all link.

add_library(ondulo_juce STATIC)

set(ondulo_juce_modules
    juce::juce_core
    juce::juce_events
    juce::juce_audio_basics
    juce::juce_audio_devices)

if(ONDULO_GUI)
    list(APPEND ondulo_juce_modules
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics)
    # Debian's JUCE decodes images with the system's libpng and libjpeg.
    target_link_libraries(ondulo_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_link_libraries(ondulo_juce
    PRIVATE ${ondulo_juce_modules}
    PUBLIC juce::juce_recommended_config_flags)

target_compile_definitions(ondulo_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
    INTERFACE
        $<TARGET_PROPERTY:ondulo_juce,COMPILE_DEFINITIONS>)

# Consumers see the module headers as system headers: the framework's own
# warnings (for instance GCC 12's -Wdangling-pointer false positives in
# juce_ListenerList.h) stay out of our builds.
target_include_directories(ondulo_juce SYSTEM
    INTERFACE $<TARGET_PROPERTY:ondulo_juce,INCLUDE_DIRECTORIES>)

set_target_properties(ondulo_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(ondulo_juce PRIVATE -w)
