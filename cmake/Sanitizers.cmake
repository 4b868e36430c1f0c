# A sanitizer applies to everything in the build, the JUCE library included, so
# that the framework's own threads and locks are instrumented as well.
option(ONDULO_FUZZ "Build the fuzzer: clang only, with the address and undefined-behaviour sanitizers" OFF)
if(ONDULO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ONDULO_FUZZ needs clang: configure with CC=clang CXX=clang++")
    endif()
    set(ONDULO_SANITIZE address)
    # Coverage for libFuzzer everywhere, JUCE's MIDI messages included.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(ONDULO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(ONDULO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT ONDULO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ONDULO_SANITIZE must be empty, 'thread' or 'address'")
endif()

# JUCE opens the X libraries at run time and closes them at shutdown; the leak
# checker then sees libX11's own still-reachable memory as leaks from an
# unknown module. Linked in, the libraries stay loaded, their memory stays
# reachable and every stack has its names.
if(ONDULO_GUI AND NOT ONDULO_SANITIZE STREQUAL "")
    add_link_options("SHELL:-Wl,--push-state,--no-as-needed -lX11 -lXext -lXcursor -lXinerama -lXrender -lXrandr -Wl,--pop-state")
endif()
