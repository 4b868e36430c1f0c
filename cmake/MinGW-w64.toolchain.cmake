# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread
# model, which the C++ standard library's threads and mutexes need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDULO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDULO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDULO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDULO_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW root and from the prefixes given
# in CMAKE_PREFIX_PATH (the cross-built image codecs); programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ONDULO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
