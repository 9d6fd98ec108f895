/*
 * Stores the event type it is given, login_complete by default.
 */
#include "window/LoginEvent.h"

LoginEvent::LoginEvent(const QString &eventType)
    : type(eventType)
{
}
