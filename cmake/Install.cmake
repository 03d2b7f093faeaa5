# Install rules shared by the programs and the documentation.
#
# Manual pages and the changelog are installed compressed (gzip -9n: best
# compression, no name or time stamp in the header), as Debian ships them;
# man(1) reads them so from any prefix.

find_program(KORVU_GZIP gzip REQUIRED)

# Directories the install creates get the usual mode, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Compresses `input` at build time and installs it to `destination` as
# NAME.gz.
function(korvu_install_gzipped input destination)
  get_filename_component(name ${input} NAME)
  set(output ${PROJECT_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/gzipped
    COMMAND ${KORVU_GZIP} -9nc ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()

# Installs the manual page man/PAGE (korvu.1: section 1) to its section of
# the manual, with @PROJECT_VERSION@ in it replaced by the version. A program
# calls it beside its own install rule.
function(korvu_install_man_page page)
  string(REGEX MATCH "[0-9]$" section ${page})
  configure_file(${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  korvu_install_gzipped(${PROJECT_BINARY_DIR}/man/${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
