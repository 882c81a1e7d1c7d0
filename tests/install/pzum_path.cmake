# The staged gzum carries and runs the pzum path of this build's prefix, and the staged
# polkit action lets pkexec run the staged pzum.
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

# gzum itself names the command it runs, in its first line, before anything else can fail.
# Under an X server of its own; skipped where the expected path exists on this machine, since
# gzum would then run it and go on to open its window.
if(NOT XVFB_RUN)
    message(STATUS "xvfb-run not found: gzum's own report of its pzum is not checked")
elseif(EXISTS ${EXPECTED_PZUM})
    message(STATUS "${EXPECTED_PZUM} exists here: gzum's own report of it is not checked")
else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=GZUM_PZUM
                            LD_LIBRARY_PATH=${STAGE}${LIBDIR} ${XVFB_RUN} -a ${STAGE}${BINDIR}/gzum
                    OUTPUT_VARIABLE said ERROR_VARIABLE complained TIMEOUT 120)
    string(FIND "${said}" "calling ${EXPECTED_PZUM} allowed\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "gzum did not call ${EXPECTED_PZUM}; it said:\n${said}${complained}")
    endif()
endif()
