#pragma once

#include "soap/FaultEvent.h"
#include "soap/ResultEvent.h"

#include <QMetaType>

#include <functional>

// Every server request takes a fault handler and a result handler. A result handler receives
// the operation's result event (CallRemoteResultEvent, CallRemoteByteArrayResultEvent, ...)
// through its base class. Both may be stored in a call's name/value map.
using FaultHandler = std::function<void(const FaultEvent &)>;
using ResultHandler = std::function<void(const ResultEvent &)>;

Q_DECLARE_METATYPE(FaultHandler)
Q_DECLARE_METATYPE(ResultHandler)
