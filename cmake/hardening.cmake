# The hardened build of everything that ships: stack protector, fortified libc calls, stack clash
# and control-flow protection, read-only relocations bound at start-up, position-independent
# executables, and source paths written relative to the checkout. The flags come from
# dpkg-buildflags (with every hardening feature on) where it is installed, so that they follow
# the distribution's choices; features it does not give on this release are added here when the
# compiler and linker take them. The build type keeps deciding optimisation and debug level.
# Source paths are mapped to "." here rather than by dpkg-buildflags (see below).
# Sanitizer builds keep their own instrumentation instead.
option(HARDENING "Build with the distribution's hardening flags (ignored with SANITIZE)" ON)
if(SANITIZE OR NOT HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

set(hardening_compile_flags)
set(hardening_link_flags)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  # Its file-prefix map would name the folder it runs in, unquoted: the map is added below
  # instead, as one argument, so that a checkout path may hold spaces.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
              ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-(O|g)")
        continue()
      endif()
      if(kind STREQUAL "LDFLAGS")
        list(APPEND hardening_link_flags ${flag})
      else()
        list(APPEND hardening_compile_flags ${flag})
      endif()
    endforeach()
  endforeach()
endif()

# Adds `flag` to the `kind` flags (compile or link) when dpkg-buildflags gave none matching
# `present` and the compiler, or the linker, accepts it.
function(harden kind present flag)
  set(given ${hardening_${kind}_flags})
  list(FILTER given INCLUDE REGEX "${present}")
  if(given)
    return()
  endif()
  string(MAKE_C_IDENTIFIER "HAVE${flag}" result)
  if(kind STREQUAL "compile")
    check_cxx_compiler_flag(${flag} ${result})
  else()
    check_linker_flag(CXX ${flag} ${result})
  endif()
  if(${result})
    set(hardening_extra_${kind} ${hardening_extra_${kind}} ${flag} PARENT_SCOPE)
  endif()
endfunction()

set(hardening_extra_compile)
set(hardening_extra_link)
harden(compile "^-fstack-protector" -fstack-protector-strong)
harden(compile "^-D_FORTIFY_SOURCE=" -D_FORTIFY_SOURCE=2)
harden(compile "^-fstack-clash-protection$" -fstack-clash-protection)
harden(compile "^-fcf-protection" -fcf-protection)
harden(link "^-Wl,-z,relro$" -Wl,-z,relro)
harden(link "^-Wl,-z,now$" -Wl,-z,now)
# Every compiler the project builds with (g++ 12, clang 16) takes this; a test compile could not
# pass a path with spaces through.
list(APPEND hardening_extra_compile "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
# The compiler cache (scripts/compiler_cache.sh) hands the compiler the paths below the checkout
# relative to the folder it compiles in, "../../../json/json_number.cpp", which the map above
# does not match: a second map turns them into the same "./json/json_number.cpp", so that a
# build gives the same bytes with the cache as without it. The Makefile generators compile in
# each target's binary folder, Ninja in the top one.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(compile_folder "$<TARGET_PROPERTY:BINARY_DIR>")
else()
  set(compile_folder "${CMAKE_BINARY_DIR}")
endif()
list(APPEND hardening_extra_compile
     "-ffile-prefix-map=$<PATH:RELATIVE_PATH,${PROJECT_SOURCE_DIR},${compile_folder}>=.")
list(APPEND hardening_compile_flags ${hardening_extra_compile})
list(APPEND hardening_link_flags ${hardening_extra_link})

# glibc's fortified calls need optimisation and warn without it, which -Werror turns into a
# failure: an unoptimised build goes without them.
list(TRANSFORM hardening_compile_flags REPLACE "^(-D_FORTIFY_SOURCE=.*)$"
     "$<$<NOT:$<CONFIG:Debug>>:\\1>")
add_compile_options(${hardening_compile_flags})
add_link_options(${hardening_link_flags})

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
message(STATUS "Hardening: ${hardening_compile_flags} ${hardening_link_flags}")
