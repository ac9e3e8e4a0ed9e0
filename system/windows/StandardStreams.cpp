/*
 * Does nothing here: the call returns at once, changing no stream.
 */
#include "system/StandardStreams.h"

void GuardStandardStreams() {}
