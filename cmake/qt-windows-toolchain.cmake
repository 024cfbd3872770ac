# The Windows program: Qt's own toolchain file of the Qt that scripts/build-qt-windows.sh
# cross-built, chain-loading our MinGW-w64 toolchain (shared C++ runtime, as Qt's DLLs).
# The Qt prefix is CORVANE_QT_WINDOWS (-D or environment) if set, else the script's cache
# folder for the current Qt options.
if(DEFINED ENV{CORVANE_QT_WINDOWS} AND NOT CORVANE_QT_WINDOWS)
  set(CORVANE_QT_WINDOWS "$ENV{CORVANE_QT_WINDOWS}")
endif()
if(CORVANE_QT_WINDOWS)
  set(_corvane_qt "${CORVANE_QT_WINDOWS}")
else()
  execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-qt-windows.sh" --prefix
                  OUTPUT_VARIABLE _corvane_qt OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE found)
  if(NOT found EQUAL 0)
    message(FATAL_ERROR "scripts/build-qt-windows.sh --prefix failed")
  endif()
endif()
if(NOT EXISTS "${_corvane_qt}/lib/cmake/Qt6/qt.toolchain.cmake")
  message(FATAL_ERROR "No Qt for Windows in ${_corvane_qt}: build it with scripts/build-qt-windows.sh "
                      "(scripts/build-windows.sh does that and the rest)")
endif()
# A build folder stays with the Qt it was configured for: its Qt6_DIR and friends point there.
if(DEFINED CACHE{CORVANE_QT_WINDOWS_USED} AND NOT CORVANE_QT_WINDOWS_USED STREQUAL _corvane_qt)
  message(FATAL_ERROR "This build folder was configured with Qt in ${CORVANE_QT_WINDOWS_USED}, "
                      "now ${_corvane_qt}: configure afresh (cmake --preset windows --fresh)")
endif()
set(CORVANE_QT_WINDOWS_USED "${_corvane_qt}" CACHE INTERNAL "Qt for Windows this build folder uses")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_QT_WINDOWS)

set(CORVANE_MINGW_SHARED_RUNTIME ON)
set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
include("${_corvane_qt}/lib/cmake/Qt6/qt.toolchain.cmake")
