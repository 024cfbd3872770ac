# The Windows program as one folder that runs on a clean Windows PC:
#
#   cmake --install build/windows --prefix build/windows/deploy --strip
#
# corvane.exe at the top, the plugins Qt loads in the folders Qt looks for beside the
# program (platforms\qwindows.dll, tls\qschannelbackend.dll; the Fusion style is built
# in), and every DLL these import that is not Windows' own: Qt's DLLs and the MinGW
# runtime (libstdc++, libgcc, winpthread). Nothing else: the DLLs are found by following
# the imports, not listed by hand.
install(TARGETS corvane RUNTIME DESTINATION .)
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
