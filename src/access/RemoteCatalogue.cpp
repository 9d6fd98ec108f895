/*
 * Turns the operation lists of the header into one table in memory and looks rows up in it. Each
 * list has a row macro that fills in the columns its shape leaves out, and the lists are appended
 * one after another. The table is built on first use and then stays unchanged, so references and
 * pointers to its rows remain valid. A row is reached either by its Op, used directly as a
 * position, or by its wrapper name through a hash built from the same table.
 */
#include "access/RemoteCatalogue.h"

#include <QHash>

namespace RemoteCatalogue {

namespace {

using Queue = RemoteOperation::Queue;

constexpr Queue always(bool queued)
{
    return queued ? Queue::Always : Queue::Never;
}

QList<RemoteOperation> buildTable()
{
    QList<RemoteOperation> table;
// The values fill RemoteOperation by position, so their order must follow its member order.
#define VXBACKUP_ROW(name, method, timeout, prompt, queue, byDefault, clears, texts)            \
    table.append({QStringLiteral(#name), QStringLiteral(method), timeout, prompt, queue,        \
                  byDefault, clears, texts});
#define VXBACKUP_ROW_NO_TEXT(name, method, timeout, prompt)                                     \
    VXBACKUP_ROW(name, method, timeout, prompt, Queue::Never, false, false, 0)
#define VXBACKUP_ROW_ONE_TEXT(name, method, timeout, prompt, queued)                            \
    VXBACKUP_ROW(name, method, timeout, prompt, always(queued), false, false, 1)
// The only shape that leaves queueing to the caller, and so the only one with a default and a
// clearing flag of its own.
#define VXBACKUP_ROW_QUEUE_FLAG(name, method, timeout, prompt, byDefault, clears)               \
    VXBACKUP_ROW(name, method, timeout, prompt, Queue::CallerFlag, byDefault, clears, 1)
#define VXBACKUP_ROW_TWO_TEXTS(name, method, timeout, prompt, queued)                           \
    VXBACKUP_ROW(name, method, timeout, prompt, always(queued), false, false, 2)
#define VXBACKUP_ROW_PASS_PHRASE(name, method, timeout, prompt)                                 \
    VXBACKUP_ROW(name, method, timeout, prompt, Queue::Never, false, false, 2)
#define VXBACKUP_ROW_BUILT(name, method, timeout, prompt, texts)                                \
    VXBACKUP_ROW(name, method, timeout, prompt, Queue::Never, false, false, texts)
    // The lists must stand in the same order as in the Op enum, or operation() would return the
    // wrong row.
    VXBACKUP_NO_TEXT_OPERATIONS(VXBACKUP_ROW_NO_TEXT)
    VXBACKUP_NO_TEXT_NO_MAP_OPERATIONS(VXBACKUP_ROW_NO_TEXT)
    VXBACKUP_ONE_TEXT_OPERATIONS(VXBACKUP_ROW_ONE_TEXT)
    VXBACKUP_ONE_TEXT_QUEUE_FLAG_OPERATIONS(VXBACKUP_ROW_QUEUE_FLAG)
    VXBACKUP_TWO_TEXT_OPERATIONS(VXBACKUP_ROW_TWO_TEXTS)
    VXBACKUP_PASS_PHRASE_OPERATIONS(VXBACKUP_ROW_PASS_PHRASE)
    VXBACKUP_BUILT_OPERATIONS(VXBACKUP_ROW_BUILT)
#undef VXBACKUP_ROW_BUILT
#undef VXBACKUP_ROW_PASS_PHRASE
#undef VXBACKUP_ROW_TWO_TEXTS
#undef VXBACKUP_ROW_QUEUE_FLAG
#undef VXBACKUP_ROW_ONE_TEXT
#undef VXBACKUP_ROW_NO_TEXT
#undef VXBACKUP_ROW
    return table;
}

} // namespace

const QList<RemoteOperation> &operations()
{
    static const QList<RemoteOperation> table = buildTable();
    return table;
}

const RemoteOperation &operation(Op op)
{
    // Enumerators count from 0 in table order: Op::getUsers is 3 and selects the fourth row.
    return operations().at(int(op));
}

const RemoteOperation *find(const QString &wrapper)
{
    // Keyed by wrapper, which is unique because the names are also Op's enumerators. Server
    // methods are not: "searchAsXML" stands in two rows.
    static const QHash<QString, qsizetype> index = [] {
        QHash<QString, qsizetype> byName;
        for (qsizetype i = 0; i < operations().size(); ++i)
            byName.insert(operations().at(i).wrapper, i);
        return byName;
    }();
    const auto it = index.constFind(wrapper);
    return it == index.cend() ? nullptr : &operations().at(*it);
}

} // namespace RemoteCatalogue
