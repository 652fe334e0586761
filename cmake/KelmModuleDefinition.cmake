# kelm_ordinal_exports(target ENTRIES symbol:ordinal:argument-bytes ...)
#
# Gives a Windows DLL target a module-definition file that exports the given
# C functions by ordinal only (NONAME), as the board maker's driver does. The
# argument bytes name the stdcall decoration of 32-bit x86 (symbol@bytes); on
# x86_64 the symbol is plain.
function(kelm_ordinal_exports target)
    cmake_parse_arguments(ARG "" "" "ENTRIES" ${ARGN})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(text "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(entry ${ARG_ENTRIES})
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 symbol)
        list(GET parts 1 ordinal)
        list(GET parts 2 bytes)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(APPEND symbol "@${bytes}")
        endif()
        string(APPEND text "    ${symbol} @${ordinal} NONAME\n")
    endforeach()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(WRITE ${def}.in "${text}")
    configure_file(${def}.in ${def} COPYONLY) # rewritten only when it changes
    target_sources(${target} PRIVATE ${def})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # No @bytes in what the DLL exports.
        target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
endfunction()
