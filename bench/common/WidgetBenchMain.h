#pragma once

// The main of a widget benchmark: the offscreen platform and a profile of its
// own unless the caller set them, one QApplication, then every registered
// benchmark.

namespace benchdata {

int runWidgetBenchmarks(int argc, char** argv);

}  // namespace benchdata
