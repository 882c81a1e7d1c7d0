# Configures the tree (no build) with other prefixes: gzum's compiled pzum path and the polkit
# action follow the prefix, the cache variable overrides gzum's path alone, and clearing it
# follows the prefix again, in the same build tree.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(probe ${WORK}/probe)
file(REMOVE_RECURSE ${probe})

# configure_as(<prefix> <pzum path cache value> <gzum's path> <the action's path>)
function(configure_as prefix cache_value gzum_path action_path)
    run("configuring with prefix ${prefix}" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${probe}
        -G ${GENERATOR} -DZUM_TESTS=OFF -DCMAKE_INSTALL_PREFIX=${prefix}
        -DGZUM_PZUM_PATH=${cache_value})

    # Every definition of the default in the compile commands, quoting removed.
    file(READ ${probe}/compile_commands.json commands)
    string(REGEX MATCHALL "GZUM_PZUM_DEFAULT=[^ ]*" defines "${commands}")
    list(REMOVE_DUPLICATES defines)
    string(REGEX REPLACE "[\\\\\"]" "" defines "${defines}")
    if(NOT defines STREQUAL "GZUM_PZUM_DEFAULT=${gzum_path}")
        message(FATAL_ERROR "prefix ${prefix}, cache '${cache_value}': gzum is compiled with "
                            "'${defines}', not ${gzum_path}")
    endif()

    file(STRINGS ${probe}/data/org.gzum.pzum.policy annotation REGEX "exec\\.path")
    if(NOT annotation MATCHES ">${action_path}</annotate>")
        message(FATAL_ERROR "prefix ${prefix}: the polkit action reads '${annotation}'")
    endif()

    file(STRINGS ${probe}/libzum.pc includedir REGEX "^includedir=")
    if(NOT includedir STREQUAL "includedir=${prefix}/include/zum")
        message(FATAL_ERROR "prefix ${prefix}: libzum.pc has '${includedir}'")
    endif()
endfunction()

configure_as(/opt/zumtest "" /opt/zumtest/sbin/pzum /opt/zumtest/sbin/pzum)
configure_as(/opt/zumtest /srv/tools/pzum /srv/tools/pzum /opt/zumtest/sbin/pzum)
configure_as(/usr "" /usr/sbin/pzum /usr/sbin/pzum)
