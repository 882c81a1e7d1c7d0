# What the install tests share: running a command, and the flags of the staged libzum.pc.
cmake_minimum_required(VERSION 3.20)

# run(<what> <command>...): runs the command; a failure ends the test with its output.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${what} failed (${rc}):\n${command}\n${out}${err}")
    endif()
endfunction()

# pkg_config(<var> <args>...): the words pkg-config prints for the staged copy. The staging
# directory is the sysroot of the paths libzum.pc names, as for any tree installed with
# DESTDIR.
function(pkg_config out)
    set(ENV{PKG_CONFIG_PATH} ${STAGE}${LIBDIR}/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${STAGE})
    execute_process(COMMAND ${PKG_CONFIG} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE words
                    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pkg-config ${ARGN} failed (${rc}):\n${err}")
    endif()
    separate_arguments(words UNIX_COMMAND "${words}")
    set(${out} ${words} PARENT_SCOPE)
endfunction()

separate_arguments(COMPILE_OPTIONS UNIX_COMMAND "${COMPILE_OPTIONS}")
separate_arguments(LINK_OPTIONS UNIX_COMMAND "${LINK_OPTIONS}")
