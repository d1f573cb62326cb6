// The benchmarks' timing log: the file VZ_TICK_LOG names, opened for appending at first use.
#pragma once

#include <cstdio>

// The open log, or nullptr when VZ_TICK_LOG is unset or empty.
FILE *TickLogFile();
