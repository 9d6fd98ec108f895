/*
 * Turns anything the work throws into a log entry and a false result.
 */
#include "base/Guard.h"

#include "base/Log.h"
#include "base/ServerResultError.h"

#include <exception>

bool runGuarded(const std::function<void()> &work)
{
    // ServerResultError derives from std::exception, so its handler must stand first to be
    // reached.
    try {
        work();
        return true;
    } catch (const ServerResultError &error) {
        Log::write(QStringLiteral("Error: ") + error.text());
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::write(QStringLiteral("Error: unknown exception"));
    }
    return false;
}
