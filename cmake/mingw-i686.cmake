# 32-bit Windows programs with Debian's mingw-w64: a 32-bit driver DLL loads
# only into a 32-bit program.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KELM_MINGW_TRIPLE i686-w64-mingw32)
set(KELM_WINE_RUN_OPTIONS --win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
