# 32-bit Windows: clang 19 with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(VEXLOR_MINGW_TRIPLET i686-w64-mingw32)
set(VEXLOR_CLANG_TARGET i686-w64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
