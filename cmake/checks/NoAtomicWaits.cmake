# Fails the build when a source uses a C++20 atomic wait: std::latch, std::barrier, the
# semaphores, std::stop_callback (a semaphore inside), atomic<T>::wait and the free atomic waits.
# On targets without a futex (mingw-w64, so every Windows build) libstdc++ implements them with a
# proxy wait that can miss a wake-up: a thread then sleeps for ever after it should have been
# woken. A mutex with a condition variable does the same job without that fault
# (tests/support/StartGate.h is one). Condition-variable and future waits take a lock or a
# duration first; a `.wait(` whose first argument is neither is taken for an atomic wait.
#
# Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P NoAtomicWaits.cmake
cmake_minimum_required(VERSION 3.25)
set(sources "")
foreach(folder base system image device protocol app imagelib tests bench fuzz)
    file(GLOB_RECURSE found_here RELATIVE ${SOURCE_DIR}
         ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.cc)
    list(APPEND sources ${found_here})
endforeach()
set(banned
    "#include[ \t]*<(latch|barrier|semaphore)>"
    "std::(latch|barrier|counting_semaphore|binary_semaphore|stop_callback)"
    "(atomic_wait|atomic_wait_explicit|atomic_notify_one|atomic_notify_all|atomic_flag_wait)[ \t]*\\("
    "\\.wait\\([ \t]*[^ \t)lh]"
    "\\.wait\\([ \t]*(l[^o]|h[^o])")
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines)
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        # Comments may name them (this file's reason is written beside the code that avoids them).
        string(REGEX REPLACE "//.*$" "" code "${line}")
        foreach(pattern IN LISTS banned)
            if(code MATCHES "${pattern}")
                string(APPEND found "  ${source}:${number}: ${line}\n")
                break()
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR
        "C++20 atomic waits are not used in Mendrix: on targets without a futex (mingw-w64) "
        "libstdc++ builds them on a proxy wait that can miss a wake-up, and the waiting thread "
        "then sleeps for ever. Use a mutex and a condition variable (tests/support/StartGate.h "
        "holds threads until all have arrived). Found:\n${found}")
endif()
# The stamp's folder exists only where the generator makes the folders of outputs (Ninja does,
# Unix Makefiles does not).
get_filename_component(stamp_folder ${STAMP} DIRECTORY)
file(MAKE_DIRECTORY ${stamp_folder})
file(TOUCH ${STAMP})
