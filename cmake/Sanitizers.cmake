# MENDRIX_SANITIZE selects one sanitizer build for the whole tree (library, core, program and tests).
set(MENDRIX_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan + UBSan) or 'thread' (TSan)")
set_property(CACHE MENDRIX_SANITIZE PROPERTY STRINGS "" address thread)

if(MENDRIX_SANITIZE STREQUAL "address")
    set(_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(MENDRIX_SANITIZE STREQUAL "thread")
    set(_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT MENDRIX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "MENDRIX_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(_flags)
    # Line tables are all a report's stack needs (function, file and line, inlined calls too),
    # and cost a fifth less to compile than full debug information.
    add_compile_options(${_flags} -g1)
    add_link_options(${_flags})
endif()
