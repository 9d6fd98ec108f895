/*
 * Searches an XML tree depth first, testing an element before its children, and stops at the first
 * match.
 */
#include "TreeNodes.h"

QDomElement findNodeById(const QDomElement &node, const QString &id)
{
    // A missing attribute reads as an empty string, so an empty id matches the first element
    // without one.
    if (node.attribute(QStringLiteral("id")) == id)
        return node;
    for (QDomElement child = node.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QDomElement found = findNodeById(child, id);
        if (!found.isNull())
            return found;
    }
    return {};
}
