# Build tools: programs that run during the build. A native build builds them as its own
# targets; a cross build builds them once more for the build machine, in a sub-build of its own
# (host-tools/ in the build folder), instead of running cross-built copies under an emulator.
set(MENDRIX_HOST_TOOLS tolvane-sample-gen tolvane-embed mendrix-test-images mendrix_make_icon)

if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(MENDRIX_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
    set(byproducts)
    foreach(tool IN LISTS MENDRIX_HOST_TOOLS)
        list(APPEND byproducts ${MENDRIX_HOST_TOOLS_DIR}/${tool})
    endforeach()
    ExternalProject_Add(mendrix_host_tools
        SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-tools
        BINARY_DIR ${MENDRIX_HOST_TOOLS_DIR}
        CMAKE_ARGS -DMENDRIX_SOURCE_DIR=${CMAKE_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${byproducts})
endif()

# mendrix_tool(<var> <tool>): <var> is the command that runs the tool on the build machine,
# <var>_DEPENDS what a custom command running it depends on.
function(mendrix_tool var tool)
    if(CMAKE_CROSSCOMPILING)
        set(${var} ${MENDRIX_HOST_TOOLS_DIR}/${tool} PARENT_SCOPE)
        set(${var}_DEPENDS mendrix_host_tools ${MENDRIX_HOST_TOOLS_DIR}/${tool} PARENT_SCOPE)
    else()
        set(${var} $<TARGET_FILE:${tool}> PARENT_SCOPE)
        set(${var}_DEPENDS ${tool} PARENT_SCOPE)
    endif()
endfunction()
