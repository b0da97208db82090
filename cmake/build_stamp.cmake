# Writes the build line the banner prints: "  Build: #N DATE, COMPILER-VERSION".
# N counts the commits; DATE is SOURCE_DATE_EPOCH or the commit's time, so that two builds of
# one commit are byte-identical. The file is rewritten only when its text changes.
execute_process(COMMAND git -C ${SRC_DIR} rev-list --count HEAD
  OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR number STREQUAL "")
  set(number 0)
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${SRC_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR epoch STREQUAL "")
    set(epoch 0)
  endif()
endif()
execute_process(COMMAND env LC_ALL=C date -u -d @${epoch} "+%a %b %e %H:%M:%S UTC %Y"
  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE)
# Internal linkage: a shared (inline) definition is reached through a GOT entry that only a
# dynamic linker fills, and the UEFI start-up stub applies relative relocations alone.
set(text "#pragma once\nstatic constexpr char build_line[] = \"  Build: #${number} ${date}, ${COMPILER_VERSION}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
