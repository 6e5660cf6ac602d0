# Run by CPack on the staged installation, before it archives it (CPACK_PRE_BUILD_SCRIPTS):
# adds the changelog and the copyright file, compresses the manual pages and the changelog
# without names or dates in them (gzip -9n), strips the programs of the compiler's notes, and
# sets every mode, so that the package neither depends on the builder's umask nor differs
# between two builds of the same source.
cmake_policy(VERSION 3.25)
set(stage ${CPACK_TEMPORARY_DIRECTORY})
set(docs ${stage}/usr/share/doc/${CPACK_PACKAGE_NAME})
if(NOT IS_DIRECTORY ${stage}/usr/bin)
  message(FATAL_ERROR "debian_stage: no staged programs in ${stage}/usr/bin")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debian_stage: ${ARGN}: ${status}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${docs})
file(COPY_FILE ${CPACK_TOOLPRIME_PACKAGING_DIR}/copyright ${docs}/copyright)
file(COPY_FILE ${CPACK_TOOLPRIME_PACKAGING_DIR}/changelog ${docs}/changelog)
run(gzip -9nf ${docs}/changelog)

file(GLOB pages ${stage}/usr/share/man/man*/*.[1-9])
foreach(page IN LISTS pages)
  run(gzip -9nf ${page})
endforeach()

file(GLOB programs ${stage}/usr/bin/*)
foreach(program IN LISTS programs)
  run(${CPACK_TOOLPRIME_STRIP} --remove-section=.comment --remove-section=.note ${program})
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES true ${stage}/usr/*)
foreach(path IN LISTS files)
  if(IS_DIRECTORY ${path} OR path IN_LIST programs)
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
