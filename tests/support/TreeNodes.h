#pragma once

#include <QDomElement>
#include <QString>

// The first element at or below node, in document order, whose id attribute is id; a null
// element when there is none.
QDomElement findNodeById(const QDomElement &node, const QString &id);
