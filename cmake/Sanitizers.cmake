# A sanitizer applies to everything in the build, the JUCE library included, so
# that the framework's own threads and locks are instrumented as well.
if(ONDULO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(ONDULO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT ONDULO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ONDULO_SANITIZE must be empty, 'thread' or 'address'")
endif()
