# The IEEE registry (Debian's ieee-data: MA-L, MA-M, MA-S) as a C++ table compiled into the
# core, so that every build, the Windows one too, names vendors without reading a file.
# Defines CORVANE_MAC_VENDOR_TABLE (the generated source) and CORVANE_IEEE_DATA_VERSION.
set(CORVANE_IEEE_DATA_DIR /usr/share/ieee-data CACHE PATH "Folder of the IEEE registry's CSV files (Debian: ieee-data)")
set(_ieee_files ${CORVANE_IEEE_DATA_DIR}/oui.csv ${CORVANE_IEEE_DATA_DIR}/mam.csv ${CORVANE_IEEE_DATA_DIR}/oui36.csv)
foreach(_file IN LISTS _ieee_files)
  if(NOT EXISTS ${_file})
    message(FATAL_ERROR "No ${_file}: install ieee-data (scripts/install-deps.sh) or set CORVANE_IEEE_DATA_DIR")
  endif()
endforeach()

# The package's version when dpkg knows the files, else the date the data was fetched.
set(CORVANE_IEEE_DATA_VERSION "")
find_program(_dpkg_query dpkg-query)
if(_dpkg_query)
  execute_process(COMMAND ${_dpkg_query} -S ${CORVANE_IEEE_DATA_DIR}/oui.csv
                  OUTPUT_VARIABLE _owner OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(_rc EQUAL 0 AND _owner MATCHES "^([^:]+):")
    execute_process(COMMAND ${_dpkg_query} -W -f=\${Version} ${CMAKE_MATCH_1}
                    OUTPUT_VARIABLE CORVANE_IEEE_DATA_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(CORVANE_IEEE_DATA_VERSION STREQUAL "" AND EXISTS ${CORVANE_IEEE_DATA_DIR}/.lastupdate)
  file(STRINGS ${CORVANE_IEEE_DATA_DIR}/.lastupdate CORVANE_IEEE_DATA_VERSION LIMIT_COUNT 1)
endif()
if(CORVANE_IEEE_DATA_VERSION STREQUAL "")
  set(CORVANE_IEEE_DATA_VERSION unknown)
endif()
message(STATUS "MAC vendor table from ieee-data ${CORVANE_IEEE_DATA_VERSION}")

# The build machine's interpreter, also when cross compiling.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CORVANE_MAC_VENDOR_TABLE ${CMAKE_CURRENT_BINARY_DIR}/generated/mac_vendor_table.cpp)
add_custom_command(
  OUTPUT ${CORVANE_MAC_VENDOR_TABLE}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/generate_mac_vendor_table.py
          ${CORVANE_MAC_VENDOR_TABLE} ${CORVANE_IEEE_DATA_VERSION} ${_ieee_files}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/generate_mac_vendor_table.py ${_ieee_files}
  COMMENT "Generating the MAC vendor table from ieee-data ${CORVANE_IEEE_DATA_VERSION}"
  VERBATIM)
if(NOT MSVC)
  # The names are one long string literal, which -Wpedantic flags past C++'s minimum limit.
  set_source_files_properties(${CORVANE_MAC_VENDOR_TABLE} PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
endif()
