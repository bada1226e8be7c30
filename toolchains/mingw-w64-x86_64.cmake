# 64-bit Windows: clang 19 with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VEXLOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(VEXLOR_CLANG_TARGET x86_64-w64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
