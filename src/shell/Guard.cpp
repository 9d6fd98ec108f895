/*
 * Runs a piece of work and turns whatever it throws into a line of the log, so that the work's
 * exceptions stop here.
 */
#include "shell/Guard.h"

#include "shell/Log.h"
#include "shell/ServerResultError.h"

#include <exception>

void runGuarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ServerResultError &error) {
        // Caught ahead of std::exception, its base class, so that the original QString is logged
        // without a trip through what().
        Log::write(QStringLiteral("Error: ") + error.text());
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::write(QStringLiteral("Error: unknown exception"));
    }
}
