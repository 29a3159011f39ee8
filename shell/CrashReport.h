// A program that dies on air leaves a trace of where on its standard error (the log an operator
// or a test keeps), then dies by the same signal, so exit codes and core dumps stay as they were.
#pragma once

void InstallCrashReport();
