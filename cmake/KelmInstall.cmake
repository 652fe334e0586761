# What `cmake --install` puts where (GNUInstallDirs): the two programs in bin/,
# the simulated board in a folder of the library folder of its own, the man page,
# the documents and the example plans. Only for Linux: the Windows program goes
# to the bench PC as a zip (scripts/package-windows.sh).
#
# The simulated board is a library that programs load by path (KELM_DRIVER), never
# one that a program links: Debian's policy puts such a library in a folder of its
# own under the library folder, not among the public libraries, where it would
# need a SONAME and the loader's cache.

include(GNUInstallDirs)
# The documents' folder carries the package's name, as Debian's do (Qt's and
# GoogleTest's packages have already set GNUInstallDirs' own to the project's).
set(KELM_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/kelm-test" CACHE PATH
    "Folder of the installed documents, relative to the prefix")
set(KELM_INSTALL_SIMDIR "${CMAKE_INSTALL_LIBDIR}/kelm-test" CACHE PATH
    "Folder of the installed simulated board, relative to the prefix")

if(TARGET Kelm_Test)
    install(TARGETS Kelm_Test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS kelm-bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pci_kelm_sim LIBRARY DESTINATION ${KELM_INSTALL_SIMDIR})

# The man page, compressed as Debian keeps them (no name or time in the gzip
# header, so that two builds give the same bytes).
set(KELM_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/kelm-bench.1)
find_program(KELM_GZIP gzip)
if(KELM_GZIP)
    set(KELM_MAN_INSTALLED ${PROJECT_BINARY_DIR}/man/kelm-bench.1.gz)
    add_custom_command(OUTPUT ${KELM_MAN_INSTALLED}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${KELM_GZIP} -9nc ${KELM_MAN_PAGE} > ${KELM_MAN_INSTALLED}
        DEPENDS ${KELM_MAN_PAGE}
        COMMENT "Compressing the man page"
        VERBATIM)
    add_custom_target(kelm_man_page ALL DEPENDS ${KELM_MAN_INSTALLED})
else()
    set(KELM_MAN_INSTALLED ${KELM_MAN_PAGE})
endif()
install(FILES ${KELM_MAN_INSTALLED} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB KELM_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${KELM_INSTALL_DOCDIR})
install(FILES ${KELM_DOCS} DESTINATION ${KELM_INSTALL_DOCDIR}/docs)
# The example plans, once there are some: among the documents, and in the data
# folder where the window takes its first plan from (../share/kelm-test/plans
# from the program's folder).
file(GLOB KELM_PLANS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plans/*.toml)
if(KELM_PLANS)
    install(FILES ${KELM_PLANS} DESTINATION ${KELM_INSTALL_DOCDIR}/examples)
    if(TARGET Kelm_Test)
        install(FILES ${KELM_PLANS} DESTINATION ${CMAKE_INSTALL_DATADIR}/kelm-test/plans)
    endif()
endif()
