# Makes dist/Kelm_Test-<version>-win64.zip and -win32.zip from the Windows builds,
# then checks them (check-windows-packages.cmake).
# Run from the source folder: cmake -P scripts/package/package-windows.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include(${source}/res/version.cmake)
set(dist ${source}/dist)

# <suffix> <build folder> <bits> <other suffix> <other bits>
set(packages "win64|build-windows|64|win32|32" "win32|build-windows-x86|32|win64|64")
foreach(package IN LISTS packages)
    string(REPLACE "|" ";" fields "${package}")
    list(GET fields 0 suffix)
    list(GET fields 1 build)
    list(GET fields 2 KELM_PACKAGE_BITS)
    list(GET fields 3 other)
    list(GET fields 4 KELM_OTHER_BITS)
    set(name Kelm_Test-${KELM_PRODUCT_VERSION}-${suffix})
    set(KELM_OTHER_PACKAGE Kelm_Test-${KELM_PRODUCT_VERSION}-${other})
    set(bin ${source}/${build}/bin)
    foreach(file Kelm_Test.exe kelm-bench.exe pci_kelm.dll)
        if(NOT EXISTS ${bin}/${file})
            message(FATAL_ERROR "${build}/bin/${file} is missing: build the ${build} preset first")
        endif()
    endforeach()

    set(stage ${dist}/stage/${name})
    file(REMOVE_RECURSE ${stage})
    file(MAKE_DIRECTORY ${stage}/simulated-board)
    file(COPY_FILE ${bin}/Kelm_Test.exe ${stage}/Kelm_Test.exe)
    file(COPY_FILE ${bin}/kelm-bench.exe ${stage}/kelm-bench.exe)
    file(COPY_FILE ${bin}/pci_kelm.dll ${stage}/simulated-board/pci_kelm.dll)
    # The example plan beside the program, where File > 인수 시험 takes its first plan
    # from; byte for byte the source's, so that its SHA-256 in a record is the one
    # kelm-bench's documents give.
    file(MAKE_DIRECTORY ${stage}/plans)
    configure_file(${source}/plans/acceptance.toml ${stage}/plans/acceptance.toml COPYONLY)
    # CRLF: the text is read on Windows.
    configure_file(${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)

    file(REMOVE ${dist}/${name}.zip)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${dist}/${name}.zip --format=zip
                            Kelm_Test.exe kelm-bench.exe README.txt simulated-board/pci_kelm.dll
                            plans/acceptance.toml
                    WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "could not make ${name}.zip")
    endif()
    message(STATUS "dist/${name}.zip")
endforeach()
file(REMOVE_RECURSE ${dist}/stage)
