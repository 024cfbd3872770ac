# Warnings, sanitizers and hardening for every target of the project.
add_library(corvane_options INTERFACE)
if(MSVC)
  target_compile_options(corvane_options INTERFACE /W4 /utf-8)
  if(CORVANE_WARNINGS_AS_ERRORS)
    target_compile_options(corvane_options INTERFACE /WX)
  endif()
else()
  target_compile_options(corvane_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
  if(CORVANE_WARNINGS_AS_ERRORS)
    target_compile_options(corvane_options INTERFACE -Werror)
  endif()
endif()

if(CORVANE_SANITIZE)
  list(JOIN CORVANE_SANITIZE "," _corvane_sanitizers)
  target_compile_options(corvane_options INTERFACE -fsanitize=${_corvane_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(corvane_options INTERFACE -fsanitize=${_corvane_sanitizers})
endif()

# Hardening, in every build of the program and of its tests, so that the tests run what ships.
if(NOT MSVC)
  if(WIN32)
    # ASLR with 64-bit base addresses, and no execution from data pages. Newer binutils set
    # these by default; older ones (before 2.36) do not.
    target_link_options(corvane_options INTERFACE LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    target_compile_options(corvane_options INTERFACE -fstack-protector-strong)
    # Probes of each stack page on large frames, and Intel CET's branch marks, where the
    # compiler has them. The kernel enforces CET only when every object of the program is
    # marked; Debian 12's C start files are not, so there the marks wait for a newer libc.
    include(CheckCXXCompilerFlag)
    foreach(_corvane_flag -fstack-clash-protection -fcf-protection)
      string(MAKE_C_IDENTIFIER "CORVANE_HAS${_corvane_flag}" _corvane_flag_var)
      check_cxx_compiler_flag(${_corvane_flag} ${_corvane_flag_var})
      if(${_corvane_flag_var})
        target_compile_options(corvane_options INTERFACE ${_corvane_flag})
      endif()
    endforeach()
    target_link_options(corvane_options INTERFACE LINKER:-z,relro LINKER:-z,now)
    # _FORTIFY_SOURCE needs an optimised build, and the sanitizers check the same calls
    # themselves (ASan replaces them). Level 3 also checks sizes only known at run time.
    if(NOT CORVANE_SANITIZE)
      set(_corvane_fortify 2)
      if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
         OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
        set(_corvane_fortify 3)
      endif()
      # -U first: some compilers (Ubuntu's) define a level of their own.
      target_compile_options(corvane_options INTERFACE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${_corvane_fortify}>")
    endif()
  endif()
endif()
