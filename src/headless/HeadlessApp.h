#pragma once

class ApplicationContext;
struct CommandLine;

// Runs one headless job on the running application's event loop and returns its exit code.
// The application (a QCoreApplication: no widgets, no platform plugin) must exist; the job
// works on the context's profile and backup session.
int runHeadless(const CommandLine &commandLine, ApplicationContext &application);
