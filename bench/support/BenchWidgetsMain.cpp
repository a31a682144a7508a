/*
 * Runs the linked benchmarks under a plain QApplication, the template's default.
 */
#include "BenchWidgetsMain.h"

int main(int argc, char** argv) { return ostrel::bench::runWidgetBenchmarks(argc, argv); }
