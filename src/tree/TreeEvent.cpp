/*
 * Defines the type strings under which Tree looks up listeners; the text must match exactly.
 */
#include "tree/TreeEvent.h"

const QString TreeEvent::ITEM_OPENING = QStringLiteral("itemOpening");
const QString TreeEvent::ITEM_OPEN = QStringLiteral("itemOpen");
const QString TreeEvent::ITEM_CLOSE = QStringLiteral("itemClose");
const QString TreeEvent::STUB_FOUND = QStringLiteral("stubFound");
