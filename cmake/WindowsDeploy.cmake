# The Windows program as one folder that runs on a clean Windows PC:
#
#   cmake --install build/windows --prefix build/windows/deploy --strip
#
# corvane.exe at the top, the plugins Qt loads in the folders Qt looks for beside the
# program (platforms\qwindows.dll, tls\qschannelbackend.dll; the Fusion style is built
# in), and every DLL these import that is not Windows' own: Qt's DLLs and the MinGW
# runtime (libstdc++, libgcc, winpthread), with their licence texts in licenses\; and Qt's
# Hebrew texts in translations\qtbase_he.qm. Nothing else: the DLLs are found by following
# the imports, not listed by hand.
install(TARGETS corvane RUNTIME DESTINATION .)
# The Windows Qt build has no translations of its own; Debian's are of the same Qt version
# (qt6-translations-l10n).
find_file(CORVANE_QTBASE_HE_QM qtbase_he.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
install(FILES ${CORVANE_QTBASE_HE_QM} DESTINATION translations)
set(_corvane_plugins Qt6::QWindowsIntegrationPlugin platforms Qt6::QSchannelBackendPlugin tls)
set(_corvane_plugin_files "")
while(_corvane_plugins)
  list(POP_FRONT _corvane_plugins plugin folder)
  install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} LIBRARY DESTINATION ${folder} RUNTIME DESTINATION ${folder})
  list(APPEND _corvane_plugin_files "$<TARGET_FILE:${plugin}>")
endwhile()

# Where the imported DLLs come from: Qt's bin folder and the compiler's runtime folders.
get_target_property(_corvane_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(_corvane_dll_dirs "${_corvane_qtcore_dll}" DIRECTORY)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" DIRECTORY)
  get_filename_component(path "${path}" ABSOLUTE)
  list(APPEND _corvane_dll_dirs "${path}")
endforeach()
find_program(CORVANE_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump objdump REQUIRED)

install(CODE "
  set(CORVANE_DEPLOY_FILES \"$<TARGET_FILE:corvane>\" ${_corvane_plugin_files})
  set(CORVANE_DEPLOY_DLL_DIRS \"${_corvane_dll_dirs}\")
  set(CORVANE_DEPLOY_OBJDUMP \"${CORVANE_OBJDUMP}\")
  set(CORVANE_DEPLOY_STRIP \"${CMAKE_STRIP}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/WindowsDeployDlls.cmake\")
")

# The licences of what ships beside the program, in licenses\: Qt's DLLs are LGPL-3
# (which builds on the GPL-3), with the notices of the libraries bundled into them, and
# the MinGW-w64 runtime carries GCC's runtime library exception and winpthreads' notices.
# They come from the Debian packages the program is built with (Qt's source is that of
# qt6-base-dev).
set(_corvane_licenses
    /usr/share/doc/qt6-base-dev/copyright Qt.txt
    /usr/share/common-licenses/LGPL-3 LGPL-3.txt
    /usr/share/common-licenses/GPL-3 GPL-3.txt
    /usr/share/doc/gcc-mingw-w64-base/copyright MinGW-w64-GCC-runtime.txt
    /usr/share/doc/mingw-w64-common/copyright MinGW-w64-winpthreads.txt)
while(_corvane_licenses)
  list(POP_FRONT _corvane_licenses text name)
  if(NOT EXISTS "${text}")
    message(FATAL_ERROR "${text} is missing: the Windows program cannot ship without its licences")
  endif()
  install(FILES "${text}" DESTINATION licenses RENAME "${name}")
endwhile()
