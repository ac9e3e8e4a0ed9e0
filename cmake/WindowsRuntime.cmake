# The C++ runtime DLLs of mingw-w64, copied beside the program. Mendrix.exe and Tolvane.dll share
# them: the line list that Tolvane fills is freed by the program, so both sides must use one
# libstdc++ and one heap.
set(MENDRIX_RUNTIME_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE gcc_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir "${gcc_dll}" DIRECTORY)
foreach(dll IN LISTS MENDRIX_RUNTIME_DLLS)
    string(MAKE_C_IDENTIFIER "${dll}" id)
    find_file(MENDRIX_RUNTIME_${id} ${dll}
              PATHS ${gcc_dir} ${CMAKE_FIND_ROOT_PATH}/lib ${CMAKE_FIND_ROOT_PATH}/bin
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT MENDRIX_RUNTIME_${id})
        message(FATAL_ERROR "${dll} of the mingw-w64 runtime not found")
    endif()
    file(COPY ${MENDRIX_RUNTIME_${id}} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    install(FILES ${MENDRIX_RUNTIME_${id}} DESTINATION .)
endforeach()
