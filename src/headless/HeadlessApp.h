#pragma once

struct CommandLine;

// Runs one headless job on the running application's event loop and returns its exit code.
// The application object (QApplication on the offscreen platform) must exist.
int runHeadless(const CommandLine &commandLine);
