# Writes the build line the banner prints: "  Build: #N DATE, COMPILER-VERSION", so that two
# builds of one commit are byte-identical. The file is rewritten only when its text changes.
include(${CMAKE_CURRENT_LIST_DIR}/build_version.cmake)
# Internal linkage: a shared (inline) definition is reached through a GOT entry that only a
# dynamic linker fills, and the UEFI start-up stub applies relative relocations alone.
set(text "#pragma once\nstatic constexpr char build_line[] = \"  Build: ${build_version}, ${COMPILER_VERSION}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
