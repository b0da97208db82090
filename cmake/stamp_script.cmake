# Copies the script IN to OUT with "@QM_BUILD@" replaced by the build number and date, so that
# an installed script tells which build it came from. OUT is rewritten only when it changes.
include(${CMAKE_CURRENT_LIST_DIR}/build_version.cmake)
file(READ ${IN} text)
string(REPLACE "@QM_BUILD@" "${build_version}" text "${text}")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
  file(CHMOD ${OUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endif()
