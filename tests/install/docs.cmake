# The staged shell completions and manual pages, where bash-completion, zsh and man look.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

foreach(file
        ${DATADIR}/bash-completion/completions/pzum
        ${DATADIR}/zsh/vendor-completions/_pzum
        ${MANDIR}/man5/zum.conf.5
        ${MANDIR}/man8/pzum.8)
    if(NOT EXISTS ${STAGE}${file})
        message(FATAL_ERROR "${file} is not installed")
    endif()
endforeach()
file(STRINGS ${STAGE}${DATADIR}/bash-completion/completions/pzum hook REGEX "^complete -F")
if(NOT hook STREQUAL "complete -F _pzum pzum")
    message(FATAL_ERROR "the bash completion does not hook pzum: '${hook}'")
endif()
file(STRINGS ${STAGE}${MANDIR}/man8/pzum.8 see_also REGEX "zum\\.conf \\(5\\)")
if(NOT see_also)
    message(FATAL_ERROR "pzum(8) does not refer to zum.conf(5)")
endif()
