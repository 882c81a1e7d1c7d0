# The staged gzum carries the pzum path of this build's prefix, and the staged polkit action
# lets pkexec run the staged pzum.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# The program's strings, each whole between non-printing bytes: a path that merely starts
# with the expected one does not count.
file(STRINGS ${STAGE}${BINDIR}/gzum paths REGEX "pzum$")
if(NOT EXPECTED_PZUM IN_LIST paths)
    message(FATAL_ERROR "gzum does not run ${EXPECTED_PZUM}; its pzum strings: ${paths}")
endif()
if(NOT EXPECTED_PZUM STREQUAL "/usr/sbin/pzum" AND "/usr/sbin/pzum" IN_LIST paths)
    message(FATAL_ERROR "gzum still names /usr/sbin/pzum")
endif()

set(policy ${STAGE}${DATADIR}/polkit-1/actions/org.gzum.pzum.policy)
file(STRINGS ${policy} annotation REGEX "org\\.freedesktop\\.policykit\\.exec\\.path")
string(REGEX REPLACE ".*\">([^<]*)</annotate>.*" "\\1" exec_path "${annotation}")
if(NOT exec_path STREQUAL "${SBINDIR}/pzum")
    message(FATAL_ERROR "the polkit action names '${exec_path}', not ${SBINDIR}/pzum")
endif()
if(NOT EXISTS ${STAGE}${exec_path})
    message(FATAL_ERROR "the polkit action names ${exec_path}, which is not installed")
endif()
