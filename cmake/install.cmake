# What an install holds besides the three programs (each subdirectory
# installs its own into bin/): the manual pages, bash completion, the
# documentation with the licence and the change log, and the example decks.
# The CPack packages are made from this install (see cmake/packaging.cmake).

# The pages carry the project's version; their sources are docs/man/*.1.in.
set(FLOW_MAN_PAGES ${FLOW_ANALYSERS} flowplot)
foreach(page IN LISTS FLOW_MAN_PAGES)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# bash-completion loads completions/<command> on first use, from
# share/bash-completion under each folder of XDG_DATA_DIRS (docs/building.md
# says what to set under a prefix it does not list): one script serves all
# three programs, installed under each name.
foreach(program IN LISTS FLOW_ANALYSERS ITEMS flowplot)
  install(FILES ${CMAKE_SOURCE_DIR}/completion/flowpassage.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME ${program})
endforeach()

# README.md at the top of the documentation folder and the guide and the
# reference in docs/ beneath it, so the README's links hold once installed.
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB flow_doc_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png
     ${CMAKE_SOURCE_DIR}/docs/*.schema.json)
install(FILES ${flow_doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
