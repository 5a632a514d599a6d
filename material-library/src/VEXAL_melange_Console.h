// The material library's console print. The library runs inside the plug-in's call
// with no console of its own, so every "Info:", "Warning:", "Error:" and "Fatal:"
// line of its builders goes nowhere: the calls keep their texts at their sites, and
// the caller learns only the result of CreateMelangeMaterialFile.
//
// Tests may install a sink to see which path a build took; the product never does,
// and with no sink the format is not even expanded.
#pragma once

// The library's counterpart of the plug-in's ConsolePrint, named for what it does:
// discards the message (or hands the formatted line, without its line feed, to the test
// sink when one is installed).
void ConsoleDiscard(const char* format, ...) __attribute__((format(printf, 1, 2)));

using ConsoleSink = void (*)(const char* line, void* user);
// Installs the test-only sink (null removes it); returns the previous one.
ConsoleSink SetConsoleSinkForTesting(ConsoleSink sink, void* user);
