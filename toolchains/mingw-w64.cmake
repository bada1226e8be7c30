# What both Windows toolchains share: clang 19 for the mingw-w64 target VEXLOR_CLANG_TARGET, with
# Debian's mingw-w64 headers and C runtime and the C++ runtime of its -posix GCC (clang finds them
# under /usr/VEXLOR_MINGW_TRIPLET and /usr/lib/gcc/VEXLOR_MINGW_TRIPLET), linked by lld 19. The
# C++ runtime's threads need winpthreads, which -pthread links where the runtime's libraries want it.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_C_COMPILER_TARGET ${VEXLOR_CLANG_TARGET})
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_COMPILER_TARGET ${VEXLOR_CLANG_TARGET})
set(CMAKE_RC_COMPILER ${VEXLOR_MINGW_TRIPLET}-windres)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld-19 -pthread")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VEXLOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
