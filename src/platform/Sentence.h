#pragma once

#include <QString>

// Messages are built from pieces: an error text from the network stack or a server, then a
// sentence of our own. The piece must end as a sentence, or the two run together
// ("Connection refused It stays pending") or stutter ("uploaded..  Trying again").
namespace Sentence {

// The text trimmed, ending with ".", "!" or "?" (a full stop added when it has none); an empty
// text stays empty.
QString of(const QString &text);

// The text without one trailing full stop, for a text that the caller ends itself.
QString withoutFullStop(const QString &text);

} // namespace Sentence
