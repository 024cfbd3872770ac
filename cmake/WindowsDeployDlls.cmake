# Install-time half of WindowsDeploy.cmake: copies into the install prefix every DLL that
# CORVANE_DEPLOY_FILES import, directly or through each other, that lies in one of
# CORVANE_DEPLOY_DLL_DIRS. What is in none of them is Windows' own and stays out.
cmake_policy(VERSION 3.25)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${CORVANE_DEPLOY_OBJDUMP}")

# CMake looks an imported name up in lower case, and Linux folders tell case apart
# (Qt6Core.dll): this finds it whatever its case.
set(_on_disk "")
foreach(dir IN LISTS CORVANE_DEPLOY_DLL_DIRS)
  file(GLOB dlls "${dir}/*.dll")
  list(APPEND _on_disk ${dlls})
endforeach()
function(find_dll name out)
  foreach(path IN LISTS _on_disk)
    get_filename_component(file "${path}" NAME)
    string(TOLOWER "${file}" file)
    string(TOLOWER "${name}" name)
    if(file STREQUAL name)
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(shipped "")
set(system "")
set(queue ${CORVANE_DEPLOY_FILES})
while(queue)
  file(GET_RUNTIME_DEPENDENCIES
    LIBRARIES ${queue}
    DIRECTORIES ${CORVANE_DEPLOY_DLL_DIRS}
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved)
  set(queue "")
  foreach(path IN LISTS resolved)
    if(NOT path IN_LIST shipped)
      list(APPEND shipped "${path}")
    endif()
  endforeach()
  foreach(name IN LISTS unresolved)
    find_dll("${name}" path)
    if(NOT path)
      list(APPEND system "${name}")
    elseif(NOT path IN_LIST shipped)
      list(APPEND shipped "${path}")
      list(APPEND queue "${path}")
    endif()
  endforeach()
endwhile()
list(REMOVE_DUPLICATES system)
list(SORT system)
list(JOIN system " " system)
message(STATUS "Windows' own DLLs, not shipped: ${system}")
file(INSTALL ${shipped} DESTINATION "${CMAKE_INSTALL_PREFIX}")

# `cmake --install --strip` (as scripts/build-windows.sh deploys) strips the program and
# the plugins; the DLLs copied here lose their symbols too, libstdc++ alone 20 MB of them.
if(CMAKE_INSTALL_DO_STRIP)
  foreach(path IN LISTS shipped)
    get_filename_component(name "${path}" NAME)
    execute_process(COMMAND "${CORVANE_DEPLOY_STRIP}" --strip-unneeded "${CMAKE_INSTALL_PREFIX}/${name}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
