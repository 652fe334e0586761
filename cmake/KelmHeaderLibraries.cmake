# CLI11 and nlohmann/json: header-only libraries from Debian's packages. A native
# build finds them as packages. A Windows build takes the same headers from the
# host, each through a folder of the build tree that holds only that library, so
# that no other host header can reach the cross compiler.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(CLI11 REQUIRED)
    find_package(nlohmann_json 3 REQUIRED)
    return()
endif()

set(KELM_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry "CLI11::CLI11|CLI|CLI/CLI.hpp" "nlohmann_json::nlohmann_json|nlohmann|nlohmann/json.hpp")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 folder)
    list(GET entry 2 header)
    if(NOT EXISTS /usr/include/${header})
        message(FATAL_ERROR "/usr/include/${header} is missing: install Debian's libcli11-dev and nlohmann-json3-dev")
    endif()
    string(MAKE_C_IDENTIFIER ${folder} name)
    file(MAKE_DIRECTORY ${KELM_HOST_HEADERS}/${name})
    file(CREATE_LINK /usr/include/${folder} ${KELM_HOST_HEADERS}/${name}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${KELM_HOST_HEADERS}/${name})
endforeach()
