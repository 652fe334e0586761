# The build, not a text search, keeps the toolkits out: compiles probe files
# with the very command lines of the build (compile_commands.json) of every
# source in the folders that must stay free of them, and expects each probe to
# fail because the header is not on that command line.
#
#   panel/ board/ sim/ core/ cli/   no Qt header can be found
#   core/ cli/                      no header of the window framework either
#                                   (its operating-system layer they may use)
#
# Each probe is also compiled once with a command line that must find it (a
# source of the Qt shell for Qt, of panel/ for the framework), so that a probe that
# fails for another reason does not pass for a kept rule.
#
# -DROOT=<source folder> -DBUILD=<build folder> -DPROBES=<folder for the probes>
# -DCOMPILER=<the build's compiler>
cmake_minimum_required(VERSION 3.25)

# The 32-bit Windows tests run in a tree of their own that holds no compiler: the
# build's command lines cannot be tried there (they are tried by the 64-bit run).
if(COMPILER AND NOT EXISTS "${COMPILER}")
    message(STATUS "Skipped: the build's compiler ${COMPILER} is not on this machine")
    return()
endif()

file(READ ${BUILD}/compile_commands.json database)
string(JSON count LENGTH "${database}")
file(MAKE_DIRECTORY ${PROBES})
file(WRITE ${PROBES}/qt_widgets.cpp "#include <QWidget>\n")
file(WRITE ${PROBES}/qt_core.cpp "#include <QtCore/QObject>\n")
file(WRITE ${PROBES}/framework.cpp "#include \"fw/formview.h\"\n")

# The command line of entry i, with the probe in place of its source and no output.
function(probe_command out i probe)
    string(JSON directory GET "${database}" ${i} directory)
    string(JSON command ERROR_VARIABLE no_command GET "${database}" ${i} command)
    if(no_command)
        string(JSON n LENGTH "${database}" ${i} arguments)
        set(args "")
        math(EXPR last "${n} - 1")
        foreach(k RANGE ${last})
            string(JSON arg GET "${database}" ${i} arguments ${k})
            list(APPEND args "${arg}")
        endforeach()
    else()
        separate_arguments(args UNIX_COMMAND "${command}")
    endif()
    set(result "")
    set(skip FALSE)
    foreach(arg IN LISTS args)
        if(skip)
            set(skip FALSE)
        elseif(arg MATCHES "^-(o|c|MF|MT|MQ)$")
            set(skip TRUE) # the option and its value: the source, the output, the depfile
        elseif(arg MATCHES "^-(MD|MMD)$" OR arg MATCHES "^-o.")
        else()
            list(APPEND result "${arg}")
        endif()
    endforeach()
    list(APPEND result -fsyntax-only ${probe})
    set(${out} "${result}" PARENT_SCOPE)
    set(${out}_DIR "${directory}" PARENT_SCOPE)
endfunction()

# Compiles the probe with entry i's command line; result 0 when it compiles.
function(compile_probe result_var output_var i probe)
    probe_command(cmd ${i} ${probe})
    execute_process(COMMAND ${cmd} WORKING_DIRECTORY ${cmd_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
set(qt_control "")
set(framework_control "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON file GET "${database}" ${i} file)
    # A unity build compiles a target's files in batches: the batch's command line
    # is its files' command line, and they are named by the batch's first file.
    if(file MATCHES "/Unity/unity_[0-9]+_cxx\\.cxx$")
        file(STRINGS ${file} included REGEX "^#include \"")
        list(GET included 0 first)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" file "${first}")
    endif()
    file(RELATIVE_PATH relative ${ROOT} ${file})
    if(relative MATCHES "^app/(qt/)?[a-z_]+\\.cpp$" AND qt_control STREQUAL "")
        set(qt_control ${i})
    endif()
    if(relative MATCHES "^panel/" AND framework_control STREQUAL "")
        set(framework_control ${i})
    endif()
    if(NOT relative MATCHES "^(panel|board|sim|core|cli)/")
        continue()
    endif()
    set(probes qt_widgets.cpp qt_core.cpp)
    if(relative MATCHES "^(core|cli)/")
        list(APPEND probes framework.cpp)
    endif()
    foreach(probe ${probes})
        compile_probe(result out ${i} ${PROBES}/${probe})
        math(EXPR checked "${checked} + 1")
        # The probe's header, not found: anything else is a failure of the check.
        file(READ ${PROBES}/${probe} probe_text)
        string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" header "${probe_text}")
        if(result EQUAL 0)
            list(APPEND failures "${relative}: ${header} is on its compile line")
        elseif(NOT out MATCHES "${header}: No such file")
            list(APPEND failures "${relative}: the probe for ${header} failed for another reason:\n${out}")
        endif()
    endforeach()
endforeach()

# The controls: the same probes compile where the toolkit is meant to be.
if(NOT qt_control STREQUAL "" AND QT)
    foreach(probe qt_widgets.cpp qt_core.cpp)
        compile_probe(result out ${qt_control} ${PROBES}/${probe})
        if(NOT result EQUAL 0)
            list(APPEND failures "control: ${probe} does not compile for app/ either:\n${out}")
        endif()
    endforeach()
endif()
if(NOT framework_control STREQUAL "")
    compile_probe(result out ${framework_control} ${PROBES}/framework.cpp)
    if(NOT result EQUAL 0)
        list(APPEND failures "control: the framework's probe does not compile for panel/ either:\n${out}")
    endif()
endif()

if(checked EQUAL 0)
    list(APPEND failures "no source of panel/, board/, sim/, core/ or cli/ in ${BUILD}/compile_commands.json")
endif()
if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "A toolkit is within reach where it must not be:\n${text}")
endif()
message(STATUS "${checked} probes failed to find their header, as they must")
