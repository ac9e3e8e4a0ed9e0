#pragma once
// The virtual tablet's state file as a run of the program left it, for end-to-end tests.

#include <gtest/gtest.h>

#include <string>

#include "device/virtual/TabletStateFile.h"

inline CTabletState ReadState(const std::string& path) {
    CTabletState state;
    const CResult<ETabletStateRead> read = ReadTabletStateFile(path, state);
    EXPECT_FALSE(read.Failed()) << read.Error().Text();
    EXPECT_EQ(read.Value(), ETabletStateRead::Loaded) << path;
    return state;
}
