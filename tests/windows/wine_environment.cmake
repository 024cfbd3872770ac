# How the Qt test programs of the Windows build run under Wine. Included by
# tests/CMakeLists.txt; corvane_add_test calls corvane_wine_test for each program.

# The test programs share one folder; the fake ping and arp (tests/support) sit in its
# fake_bin, which the tests make the system folder that ping and arp are started from.
set(CORVANE_WINDOWS_TEST_BIN ${CMAKE_CURRENT_BINARY_DIR}/bin)

# The DLLs they load: Qt's, and the MinGW runtime that Qt and they share.
get_target_property(_corvane_qtcore_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _corvane_qtcore_dll)
  get_target_property(_corvane_qtcore_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_corvane_qt_bin "${_corvane_qtcore_dll}" DIRECTORY)
set(_corvane_dll_dirs "${_corvane_qt_bin}")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE _corvane_dll
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_corvane_dll_dir "${_corvane_dll}" DIRECTORY)
  get_filename_component(_corvane_dll_dir "${_corvane_dll_dir}" ABSOLUTE)
  if(NOT EXISTS "${_corvane_dll_dir}/${dll}")
    message(FATAL_ERROR "MinGW runtime ${dll} not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  list(APPEND _corvane_dll_dirs "${_corvane_dll_dir}")
endforeach()
list(REMOVE_DUPLICATES _corvane_dll_dirs)
# Colon-separated, for tests/windows/wine-run to turn into WINEPATH.
list(JOIN _corvane_dll_dirs ":" _corvane_dll_dirs)

# Fonts: Windows' own faces are not there under Wine, so the Debian look-alikes stand in,
# in one folder, the only kind of font source Qt's offscreen platform on Windows reads
# (QT_QPA_FONTDIR). Wine's own font stack sees the same folder through a fontconfig file
# of its own (scripts/ci-windows.sh) and maps the Windows names onto it. No colour emoji
# face: Qt's GDI font engine cannot take one from Wine.
set(CORVANE_WINE_FONT_DIR ${CMAKE_CURRENT_BINARY_DIR}/fonts)
file(REMOVE_RECURSE ${CORVANE_WINE_FONT_DIR})
file(MAKE_DIRECTORY ${CORVANE_WINE_FONT_DIR})
file(GLOB _corvane_fonts
  /usr/share/fonts/truetype/liberation2/Liberation*-Regular.ttf
  /usr/share/fonts/truetype/liberation2/Liberation*-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf
  /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoSans-Bold.ttf
  /usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf
  /usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf)
if(NOT _corvane_fonts)
  message(WARNING "No Debian fonts found (fonts-liberation2, fonts-dejavu-core, fonts-noto-core): "
                  "text will not render in the Windows tests")
endif()
foreach(font IN LISTS _corvane_fonts)
  get_filename_component(name "${font}" NAME)
  file(CREATE_LINK "${font}" "${CORVANE_WINE_FONT_DIR}/${name}" SYMBOLIC)
endforeach()
file(WRITE ${CORVANE_WINE_FONT_DIR}/fonts.conf
"<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
  <dir>${CORVANE_WINE_FONT_DIR}</dir>
  <cachedir>${CMAKE_CURRENT_BINARY_DIR}/fontconfig-cache</cachedir>
</fontconfig>
")

set(CORVANE_WINE_ENVIRONMENT
  "CORVANE_WINE_DLL_DIRS=${_corvane_dll_dirs}"
  "FONTCONFIG_FILE=${CORVANE_WINE_FONT_DIR}/fonts.conf"
  # Wine hands the Windows side no QT_* variable of the Unix one, but WINEQT_X as QT_X.
  "WINEQT_QPA_FONTDIR=Z:${CORVANE_WINE_FONT_DIR}"
  # Else QTest writes its log to the debugger.
  "WINEQT_FORCE_STDERR_LOGGING=1")

# ctest's time limit on a test program, a guard against hangs, is this many times the native
# one: a process start costs a hundred times more under Wine, and a program with a dozen
# sweeps runs for minutes (the tests' own waits scale with the costs they measure).
set(CORVANE_WINE_TIME_FACTOR 4 CACHE STRING "ctest's time limits under Wine, as a multiple of the native ones")

# corvane_wine_test(NAME ENV_VARIABLE IS_GUI): places the program, and rewrites the test's
# environment list (in ENV_VARIABLE) for Wine.
function(corvane_wine_test name env_variable gui)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_WINDOWS_TEST_BIN})
  set(wine_env ${CORVANE_WINE_ENVIRONMENT})
  foreach(entry IN LISTS ${env_variable})
    if(entry MATCHES "^QT_")
      set(entry "WINE${entry}")
    endif()
    list(APPEND wine_env "${entry}")
  endforeach()
  if(gui)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine_fonts.cpp)
  endif()
  set(${env_variable} "${wine_env}" PARENT_SCOPE)
endfunction()
