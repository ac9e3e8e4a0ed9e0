#pragma once
// The virtual tablet's state file as a run of the program left it, for end-to-end tests.

#include <gtest/gtest.h>

#include <string>

#include "device/virtual/TabletStateFile.h"

inline CTabletState ReadState(const std::string& path) {
    CTabletState state;
    std::string error;
    EXPECT_EQ(ReadTabletStateFile(path, state, error), ETabletStateRead::Loaded) << error;
    return state;
}
