cmake_minimum_required(VERSION 3.25)
# Reads a PE file's tables with objdump -p and fails when
# - ORDINALS is given and the exports are not exactly those ordinals, or any
#   export has a name;
# - an imported DLL is not in SYSTEM_DLLS (compared without case).
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -p ${FILE} failed")
endif()

if(DEFINED ORDINALS)
    # "[   0] +base[   1] 1840 Export RVA": one line per exported address.
    string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" entries "${dump}")
    set(found "")
    foreach(entry ${entries})
        string(REGEX REPLACE "[^0-9]" "" ordinal "${entry}")
        list(APPEND found ${ordinal})
    endforeach()
    if(NOT found STREQUAL ORDINALS)
        message(FATAL_ERROR "${FILE} exports ordinals '${found}', expected '${ORDINALS}'")
    endif()
    # A named export appears as "[Ordinal/Name Pointer] Table" followed by "[ n] name" lines.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([ \t]+\\[[^\n]*\n)+" named "${dump}")
    if(named)
        message(FATAL_ERROR "${FILE} exports names:\n${named}")
    endif()
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
string(TOLOWER "${SYSTEM_DLLS}" system)
foreach(line ${imports})
    string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system)
        message(FATAL_ERROR "${FILE} needs ${dll}, which is not a system DLL")
    endif()
endforeach()
message(STATUS "${FILE}: ${imports}")
