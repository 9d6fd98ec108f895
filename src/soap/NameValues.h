#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

// The name/value map a caller attaches to a remote call to carry its context to its handlers,
// which find it again through the event's source (getNameValues()). Values may be of any
// registered type, handlers (FaultHandler, ResultHandler) included. An absent map is an empty
// one.
using NameValues = QMap<QString, QVariant>;
