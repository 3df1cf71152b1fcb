// The work ceiling (settings.h) on a strong search: its depth and node
// limits brought down to the ceiling's. Nothing changes while no ceiling
// is set, which is always, outside the fuzz targets.
#pragma once
#include "base/settings.h"
#include "strong/strong.h"

namespace korvel {

inline void applyWorkCeiling(strong::SearchLimits& limits) {
    if (workCeiling.depth > 0 && (limits.depth <= 0 || limits.depth > workCeiling.depth))
        limits.depth = workCeiling.depth;
    if (workCeiling.strongNodes > 0 && (limits.nodes <= 0 || limits.nodes > workCeiling.strongNodes))
        limits.nodes = workCeiling.strongNodes;
    if (workCeiling.threads > 0 && limits.threads > workCeiling.threads) limits.threads = workCeiling.threads;
}

}  // namespace korvel
