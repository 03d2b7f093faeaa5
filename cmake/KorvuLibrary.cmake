# korvu_library(NAME SOURCES ... HEADERS ... [DEPS ...] [PRIVATE_DEPS ...])
#
# One library of Korvu's layered build. Its public headers are named relative
# to the calling directory ("base/files.h") and are the only headers it
# offers: each library gets an include root of its own under the build tree
# that holds links to exactly those headers. A target sees the headers of the
# libraries it links and no others, so an include of a layer that a library
# does not depend on (an upward include) fails to compile.
function(korvu_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS")
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS arg_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${dir})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
endfunction()
