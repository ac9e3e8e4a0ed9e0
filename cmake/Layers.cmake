# The portable code is one static library per folder, and each may use only the folders below it:
#
#     base -> system -> image -> device -> protocol -> app
#
# (mendrix_base ... mendrix_app; imagelib/ is the separate shared library Tolvane below them all).
# The build holds to that order: a library compiles against an include root of its own, made
# here in the build folder, that holds links to its own folder and the folders below it and to
# nothing else. `#include "protocol/BootEngine.h"` in device/ is then "file not found".
# Tests, benchmarks, fuzzers, tools and the program see the whole source folder (mendrix_core).

set(MENDRIX_LAYERS base system image device protocol app)
set(MENDRIX_INCLUDE_VIEWS ${CMAKE_BINARY_DIR}/include-views)

# mendrix_include_view(<view> <folder> ...): ${MENDRIX_INCLUDE_VIEWS}/<view>, holding the named
# folders of the source folder under their own names: links, or copies of their headers where the
# build machine cannot make links (a copy follows header changes at the next configure only).
function(mendrix_include_view view)
    set(root ${MENDRIX_INCLUDE_VIEWS}/${view})
    file(MAKE_DIRECTORY ${root})
    # Entries of an earlier configure that the view no longer names go; links are removed as links.
    file(GLOB entries LIST_DIRECTORIES true ${root}/*)
    foreach(entry IN LISTS entries)
        get_filename_component(name ${entry} NAME)
        if(IS_SYMLINK ${entry})
            file(READ_SYMLINK ${entry} target)
            if(name IN_LIST ARGN AND target STREQUAL "${CMAKE_SOURCE_DIR}/${name}")
                continue()
            endif()
            file(REMOVE ${entry})
        else()
            file(REMOVE_RECURSE ${entry})
        endif()
    endforeach()
    foreach(folder IN LISTS ARGN)
        set(link ${root}/${folder})
        if(IS_SYMLINK ${link})
            continue()
        endif()
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} RESULT failed SYMBOLIC)
        if(failed)
            file(COPY ${CMAKE_SOURCE_DIR}/${folder}/ DESTINATION ${link}
                 FILES_MATCHING PATTERN "*.h")
        endif()
    endforeach()
endfunction()

# mendrix_<folder> for every folder of MENDRIX_LAYERS, each linking the one below it. The folders
# add their sources with target_sources(mendrix_<folder> ...).
set(below)
set(previous)
foreach(layer IN LISTS MENDRIX_LAYERS)
    list(APPEND below ${layer})
    mendrix_include_view(${layer} ${below})
    add_library(mendrix_${layer} STATIC)
    target_include_directories(mendrix_${layer} PUBLIC ${MENDRIX_INCLUDE_VIEWS}/${layer})
    if(previous)
        target_link_libraries(mendrix_${layer} PUBLIC mendrix_${previous})
    endif()
    set(previous ${layer})
endforeach()
