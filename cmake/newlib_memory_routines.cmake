# The loader's memcpy, memmove and memset are the AArch64 routines of Debian's newlib sources
# (package newlib-source): aligned bulk in 16-byte pairs, zero fills with DC ZVA, heads, tails
# and overlap handled. They are unpacked from the tarball at configure time and assembled
# unchanged, so each file keeps its Linaro and ARM licence notice (BSD, three clauses).
# Sets QM_MEMORY_ROUTINES to the three unpacked .S files.
file(GLOB qm_newlib_tarball /usr/src/newlib/newlib-*.tar.xz)
if(NOT qm_newlib_tarball)
  message(FATAL_ERROR "no /usr/src/newlib/newlib-*.tar.xz: scripts/install-deps.sh installs newlib-source")
endif()
list(GET qm_newlib_tarball 0 qm_newlib_tarball)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qm_newlib_tarball})

set(qm_routines_dir ${CMAKE_BINARY_DIR}/newlib-memory-routines)
set(QM_MEMORY_ROUTINES)
foreach(routine memcpy memmove memset)
  set(qm_pattern "*/newlib/libc/machine/aarch64/${routine}.S")
  file(GLOB_RECURSE qm_found ${qm_routines_dir}/${qm_pattern})
  if(NOT qm_found)
    file(ARCHIVE_EXTRACT INPUT ${qm_newlib_tarball} DESTINATION ${qm_routines_dir} PATTERNS ${qm_pattern})
    file(GLOB_RECURSE qm_found ${qm_routines_dir}/${qm_pattern})
  endif()
  if(NOT qm_found)
    message(FATAL_ERROR "${qm_newlib_tarball} holds no ${qm_pattern}")
  endif()
  list(APPEND QM_MEMORY_ROUTINES ${qm_found})
endforeach()
