#pragma once

// The chart layer: a small chart library over QPainter (data model,
// formatters, axes, legend, bar and pie views with hit geometry and
// off-screen rendering). Namespace `charts`.

#include "charts/ChartModel.h"
#include "charts/ChartViews.h"
