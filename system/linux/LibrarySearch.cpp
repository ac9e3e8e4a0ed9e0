/*
 * Changes nothing about library loading on Linux and returns true unconditionally.
 */
#include "system/LibrarySearch.h"

bool RestrictLibrarySearch() {
    return true;
}
