#pragma once
// Mendrix --all: every tablet of the model attached at the start is updated (or verified) at
// once, each by its own update: its own engine and worker, press runner, hold and console loop,
// on a thread of its own. Each tablet's lines carry its port; a summary per tablet follows once
// all have ended. A tablet plugged in meanwhile is not taken: each update keeps to its port.

#include <cstdio>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "app/ProductConfig.h"
#include "app/ProgramFaces.h"
#include "app/TabletSummary.h"
#include "base/LineOutput.h"
#include "device/HidPlatform.h"
#include "system/StandardOutputs.h"

// Updates the tablets at `ports` (in port order) at once and reports; the exit status: 0 when
// every tablet ended well, else that of the first that did not, in port order. Status lines and
// results go to `out`, messages to `err`.
int RunAllTablets(IHidPlatform& platform, const CFaceRequest& request, const ProductRecord& product,
                  const CProductConfigRead& config, const std::vector<std::string>& ports,
                  ILineOutput& out = StandardOutputLines(),
                  ILineOutput& err = StandardErrorLines());
