# CLI11, nlohmann/json and toml++: header-only libraries from Debian's packages.
# A native build finds them as packages. A Windows build takes the same headers
# from the host, each through a folder of the build tree that holds only that
# library, so that no other host header can reach the cross compiler.
#
# toml++ (acceptance plans) is used header-only in every build: Debian also ships
# it as a shared library, which a Windows build could not link and a lab PC would
# have to install. Its target `kelm_toml` defines TOML_HEADER_ONLY; only the plan
# parser links it, so the library is compiled in that one file.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(CLI11 REQUIRED)
    find_package(nlohmann_json 3 REQUIRED)
    find_path(KELM_TOML_INCLUDE toml++/toml.h)
    if(NOT KELM_TOML_INCLUDE)
        message(FATAL_ERROR "toml++/toml.h is missing: install Debian's libtomlplusplus-dev")
    endif()
    add_library(kelm_toml INTERFACE)
    target_include_directories(kelm_toml SYSTEM INTERFACE ${KELM_TOML_INCLUDE})
    target_compile_definitions(kelm_toml INTERFACE TOML_HEADER_ONLY=1)
    return()
endif()

set(KELM_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry "CLI11::CLI11|CLI|CLI/CLI.hpp" "nlohmann_json::nlohmann_json|nlohmann|nlohmann/json.hpp"
              "kelm_toml|toml++|toml++/toml.h")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 folder)
    list(GET entry 2 header)
    if(NOT EXISTS /usr/include/${header})
        message(FATAL_ERROR "/usr/include/${header} is missing: install Debian's libcli11-dev, nlohmann-json3-dev and libtomlplusplus-dev")
    endif()
    string(MAKE_C_IDENTIFIER ${folder} name)
    file(MAKE_DIRECTORY ${KELM_HOST_HEADERS}/${name})
    file(CREATE_LINK /usr/include/${folder} ${KELM_HOST_HEADERS}/${name}/${folder} SYMBOLIC)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${KELM_HOST_HEADERS}/${name})
endforeach()
target_compile_definitions(kelm_toml INTERFACE TOML_HEADER_ONLY=1)
