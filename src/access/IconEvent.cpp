/*
 * Stores the picture, type and flags unchanged, so a null picture is accepted.
 */
#include "access/IconEvent.h"

IconEvent::IconEvent(const QImage &picture, const QString &eventType, bool bubbles_,
                     bool cancelable_)
    : type(eventType)
    , bubbles(bubbles_)
    , cancelable(cancelable_)
    , bitmapAsset(picture)
{
}
