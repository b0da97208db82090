# Sets `build_version` to "#N DATE", this tree's build number and date, the same in every tool
# and loader of one build. Both come from this tree alone, never from a repository around it:
# - N is QM_BUILD_NUMBER from the environment, else the number of commits when the tree is a
#   complete clone of its own, else 0 (a tarball or a shallow clone cannot know it);
# - DATE is SOURCE_DATE_EPOCH, else the last commit's time, from the clone or, in a tarball
#   made by `git archive`, from the commit_time file it filled in, else the epoch.
set(qm_git git -C ${SRC_DIR})
execute_process(COMMAND ${qm_git} rev-parse --show-toplevel --is-shallow-repository
  OUTPUT_VARIABLE qm_repo OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE qm_failed ERROR_QUIET)
file(REAL_PATH ${SRC_DIR} qm_src)
set(qm_own_clone FALSE)
if(NOT qm_failed)
  string(REPLACE "\n" ";" qm_repo "${qm_repo}")
  list(GET qm_repo 0 qm_top)
  file(REAL_PATH ${qm_top} qm_top)
  if(qm_top STREQUAL qm_src)
    set(qm_own_clone TRUE)
    list(GET qm_repo 1 qm_shallow)
  endif()
endif()

if(DEFINED ENV{QM_BUILD_NUMBER})
  set(number $ENV{QM_BUILD_NUMBER})
elseif(qm_own_clone AND qm_shallow STREQUAL "false")
  execute_process(COMMAND ${qm_git} rev-list --count HEAD
    OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
else()
  set(number 0)
endif()
if(NOT number MATCHES "^[0-9]+$")
  message(FATAL_ERROR "QM_BUILD_NUMBER must be a decimal number, not '${number}'")
endif()

file(READ ${SRC_DIR}/cmake/commit_time qm_archived_time)
string(STRIP "${qm_archived_time}" qm_archived_time)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
elseif(qm_own_clone)
  execute_process(COMMAND ${qm_git} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
elseif(qm_archived_time MATCHES "^[0-9]+$")
  set(epoch ${qm_archived_time})
else()
  set(epoch 0)
endif()
execute_process(COMMAND env LC_ALL=C date -u -d @${epoch} "+%a %b %e %H:%M:%S UTC %Y"
  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(build_version "#${number} ${date}")
