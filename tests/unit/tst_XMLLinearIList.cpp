/*
 * Checks how a tree of XML elements is flattened into a list model that shows the children of a
 * root and, below each open node, its children in turn. Each test parses a small document, builds
 * a list over one of its elements, changes it through the list or the XML, and compares the
 * visible ids, joined by commas, with an expected string. Signal spies and recorded tree events
 * check how a change was announced, not just its result. Nodes are found in the same document the
 * list was built on, because open nodes are matched by identity.
 */
#include <QAbstractItemModelTester>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>

#include "tree/XMLLinearIList.h"
#include "TreeNodes.h"

namespace {

QDomDocument parse(const QString &xml)
{
    // QDom objects are handles to shared nodes, so the document returned by value still refers to
    // the tree parsed here.
    QDomDocument document;
    const bool ok = bool(document.setContent(xml));
    // Malformed test XML stops a debug build here. Where assertions are compiled out ok has no
    // other reader, hence the Q_UNUSED.
    Q_ASSERT(ok);
    Q_UNUSED(ok);
    return document;
}

QDomElement byId(const QDomDocument &document, const QString &id)
{
    return findNodeById(document.documentElement(), id);
}

// Keeps the order of the ids. The nodes must come from the document the list is built on: an equal
// element from a second parse would be a different node and would open nothing.
QList<QDomElement> byIds(const QDomDocument &document, const QStringList &ids)
{
    QList<QDomElement> nodes;
    for (const QString &id : ids)
        nodes.append(byId(document, id));
    return nodes;
}

// Reads the rows through length() and getItemAt(), so it shows what the list holds at this moment.
// The root has no row and does not appear: NESTED with nothing open gives "a,b". An empty list
// gives an empty string.
QString rows(const XMLLinearIList &list)
{
    QStringList ids;
    for (int i = 0; i < list.length(); ++i)
        ids.append(list.getItemAt(i).attribute(QStringLiteral("id")));
    return ids.join(QLatin1Char(','));
}

// Records every event type with the id of its item, in the order raised.
QStringList *record(XMLLinearIList &list)
{
    // The caller owns the result and must keep it alive for as long as the list can raise events,
    // since the listeners hold the bare pointer. The tests wrap it in a unique_ptr.
    auto *seen = new QStringList;
    for (const QString &type : {TreeEvent::ITEM_OPENING, TreeEvent::STUB_FOUND, TreeEvent::ITEM_OPEN,
                                TreeEvent::ITEM_CLOSE}) {
        list.addEventListener(type, [seen](const TreeEvent &event) {
            // A failing QVERIFY returns from the lambda only, so the test goes on without that
            // event in the record, but is still marked as failed.
            QVERIFY(!event.bubbles);
            QVERIFY(event.cancelable);
            QVERIFY(!event.itemRenderer);
            seen->append(event.type + QLatin1Char(':') + event.item.attribute(QStringLiteral("id")));
        });
    }
    return seen;
}

// a has a1 and a2; a2 has a21; b is a leaf.
const QString NESTED = QStringLiteral(
    "<n id='Root' name='Root'>"
    "<n id='a' name='A'><n id='a1' name='A1'/><n id='a2' name='A2'><n id='a21' name='A21'/></n></n>"
    "<n id='b' name='B'/>"
    "</n>");

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. The tests build their own document and list, so none depends on
// another having run.
class TestXMLLinearIList : public QObject
{
    Q_OBJECT

private slots:
    void buildsRows_data()
    {
        // The values streamed into each row below must follow the order and types of these
        // columns, and QFETCH must use the same names.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");

        QTest::newRow("three leaves")
            << QStringLiteral("<n id='Root' name='Root'><n id='x'/><n id='y'/><n id='z'/></n>")
            << QStringList() << QStringLiteral("*") << QStringLiteral("x,y,z");
        // The null QString expected here compares equal to the empty string that rows() gives for
        // no rows.
        QTest::newRow("empty root") << QStringLiteral("<n id='Root' name='Root'></n>")
                                    << QStringList() << QStringLiteral("*") << QString();
        QTest::newRow("nothing open") << NESTED << QStringList() << QStringLiteral("*")
                                      << QStringLiteral("a,b");
        // Depth-first order: the subtree of a is finished, including a21 under the open a2, before
        // its sibling b follows.
        QTest::newRow("open chain") << NESTED << QStringList{"a", "a2"} << QStringLiteral("*")
                                    << QStringLiteral("a,a1,a2,a21,b");
        // Being open is a property of the node, but its children get rows only if every node
        // between it and the root is open too. Here a is closed, so a2 and a21 have no rows.
        QTest::newRow("open below a closed node stays hidden")
            << NESTED << QStringList{"a2"} << QStringLiteral("*") << QStringLiteral("a,b");
        // The query filters children by tag name, with "*" taking any tag. The m element lies
        // between two matches, so it must be skipped without ending the walk.
        QTest::newRow("query takes one tag")
            << QStringLiteral("<n id='Root'><n id='x'/><m id='skip'/><n id='y'/></n>")
            << QStringList() << QStringLiteral("n") << QStringLiteral("x,y");
    }

    void buildsRows()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, open);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const QDomDocument document = parse(xml);
        XMLLinearIList list(document.documentElement(), byIds(document, open), query);
        QCOMPARE(rows(list), expected);
        QCOMPARE(list.rowCount(), list.length());
    }

    void depthAndParent_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("parent");

        QTest::newRow("child of root") << QStringLiteral("a") << 1 << QStringLiteral("Root");
        QTest::newRow("grandchild") << QStringLiteral("a2") << 2 << QStringLiteral("a");
        QTest::newRow("great-grandchild") << QStringLiteral("a21") << 3 << QStringLiteral("a2");
        // The parent is a null QString, not an empty literal: the test compares isNull() on both
        // sides, and the root of the list must report a null parent even though the element
        // exists.
        QTest::newRow("root") << QStringLiteral("Root") << 0 << QString();
    }

    void depthAndParent()
    {
        QFETCH(QString, id);
        QFETCH(int, depth);
        QFETCH(QString, parent);
        const QDomDocument document = parse(NESTED);
        // Nothing is open, so a2 and a21 have no rows. Their depth and parent must therefore come
        // from the XML and not from the visible rows.
        XMLLinearIList list(document.documentElement());
        const QDomElement node = byId(document, id);
        QCOMPARE(list.getDepth(node), depth);
        const QDomElement parentNode = list.getParent(node);
        QCOMPARE(parentNode.isNull(), parent.isNull());
        QCOMPARE(parentNode.attribute(QStringLiteral("id")), parent);
    }

    void depthCountsUpToTheListRootOnly()
    {
        // A list over an inner element: its children are depth 1 however deep it lies.
        const QDomDocument document = parse(NESTED);
        XMLLinearIList list(byId(document, QStringLiteral("a")));
        // The element a was not passed as open, yet its children show: the root of a list counts
        // as expanded.
        QCOMPARE(rows(list), QStringLiteral("a1,a2"));
        QCOMPARE(list.getDepth(byId(document, QStringLiteral("a2"))), 1);
        QCOMPARE(list.getDepth(byId(document, QStringLiteral("a21"))), 2);
    }

    void openInsertsSubtreeAndCloseRemovesIt()
    {
        const QDomDocument document = parse(NESTED);
        // Node a2 starts open under the closed a, so opening a must bring in a21 as well as the
        // direct children.
        XMLLinearIList list(document.documentElement(), byIds(document, {"a2"}));
        // Watches the model's signals and checks them against its row counts on each change,
        // reporting a mismatch as a test failure.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        // A reset would give the right rows too, but makes attached views drop their selection and
        // current item. The count must stay 0 to show that changes are made row by row.
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        const QDomElement a = byId(document, QStringLiteral("a"));

        list.openNode(a);
        QCOMPARE(rows(list), QStringLiteral("a,a1,a2,a21,b"));
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. With a at row 0, its
        // three visible descendants a1, a2 and a21 take rows 1 to 3, in a single insertion.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 3);
        QVERIFY(list.isOpen(a));

        list.closeNode(a);
        QCOMPARE(rows(list), QStringLiteral("a,b"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 3);
        QVERIFY(!list.isOpen(a));
        // The open descendant stayed open: reopening shows it open again.
        QVERIFY(list.isOpen(byId(document, QStringLiteral("a2"))));
        list.openNode(a);
        QCOMPARE(rows(list), QStringLiteral("a,a1,a2,a21,b"));
        QCOMPARE(reset.size(), 0);
    }

    void eventsInOrder_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expectedEvents");
        QTest::addColumn<QString>("expectedRows");

        const QString stubbed = QStringLiteral(
            "<n id='Root' name='Root'><n id='f' name='F'><ns id='stub'/></n></n>");
        // One stub child gives one stubFound, and it carries the opened node f, not the stub. It
        // comes before itemOpen, and the stub gets a row like any other child.
        QTest::newRow("stub child") << stubbed << QStringLiteral("open f")
                                    << QStringLiteral("itemOpening:f,stubFound:f,itemOpen:f")
                                    << QStringLiteral("f,stub");
        // Without notify only itemOpening is left out; stubFound and itemOpen are still raised.
        QTest::newRow("stub child, no notify")
            << stubbed << QStringLiteral("quiet f") << QStringLiteral("stubFound:f,itemOpen:f")
            << QStringLiteral("f,stub");
        QTest::newRow("no children") << NESTED << QStringLiteral("open b")
                                     << QStringLiteral("itemOpening:b,itemOpen:b")
                                     << QStringLiteral("a,b");
        // The close event is raised even though nothing was open, but no rows may be removed, as
        // the check of the removed signal confirms.
        QTest::newRow("close a node that is not open")
            << NESTED << QStringLiteral("close a") << QStringLiteral("itemClose:a")
            << QStringLiteral("a,b");
        QTest::newRow("open a node whose row is hidden")
            << NESTED << QStringLiteral("open a2") << QStringLiteral("itemOpening:a2,itemOpen:a2")
            << QStringLiteral("a,b");
    }

    void eventsInOrder()
    {
        QFETCH(QString, xml);
        QFETCH(QString, action);
        QFETCH(QString, expectedEvents);
        QFETCH(QString, expectedRows);
        const QDomDocument document = parse(xml);
        XMLLinearIList list(document.documentElement());
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
        std::unique_ptr<QStringList> seen(record(list));

        const QString verb = action.section(QLatin1Char(' '), 0, 0);
        // The action is a verb and an id split at the space: "quiet f" gives the verb "quiet" and
        // the node f, and any verb other than "close" opens.
        const QDomElement node = byId(document, action.section(QLatin1Char(' '), 1));
        if (verb == QLatin1String("close"))
            list.closeNode(node);
        else
            list.openNode(node, verb == QLatin1String("open"));

        QCOMPARE(seen->join(QLatin1Char(',')), expectedEvents);
        QCOMPARE(rows(list), expectedRows);
        QCOMPARE(removed.size(), 0);
    }

    void stubBelowAnOpenChildIsFoundForTheOpenedNode()
    {
        const QDomDocument document = parse(QStringLiteral(
            "<n id='Root'><n id='f'><n id='g'><ns id='stub'/></n><ns id='stub'/></n></n>"));
        XMLLinearIList list(document.documentElement(), byIds(document, {"g"}));
        std::unique_ptr<QStringList> seen(record(list));
        list.openNode(byId(document, QStringLiteral("f")));
        // Opening f makes two stubs visible, its own and the one under g, which is already open.
        // Each raises an event, and both name f as the item.
        QCOMPARE(seen->join(QLatin1Char(',')),
                 QStringLiteral("itemOpening:f,stubFound:f,stubFound:f,itemOpen:f"));
        QCOMPARE(rows(list), QStringLiteral("f,g,stub,stub"));
    }

    void openingTwiceShowsRowsOnce()
    {
        const QDomDocument document = parse(NESTED);
        XMLLinearIList list(document.documentElement());
        const QDomElement a = byId(document, QStringLiteral("a"));
        list.openNode(a);
        // The second call must not insert the children again, nor leave a second open entry
        // behind: one close has to hide them all.
        list.openNode(a);
        QCOMPARE(rows(list), QStringLiteral("a,a1,a2,b"));
        list.closeNode(a);
        QCOMPARE(rows(list), QStringLiteral("a,b"));
    }

    void openNodesAreComparedByIdentity()
    {
        // Two equal-looking elements are different nodes.
        const QDomDocument document = parse(QStringLiteral(
            "<n id='Root'><n id='same'><n id='c1'/></n><n id='same'><n id='c2'/></n></n>"));
        XMLLinearIList list(document.documentElement());
        // Picked by position, since the id "same" does not tell the two elements apart.
        const QDomElement second = document.documentElement().lastChildElement();
        list.openNode(second);
        QCOMPARE(rows(list), QStringLiteral("same,same,c2"));
        QVERIFY(!list.isOpen(document.documentElement().firstChildElement()));
    }

    void resetFollowsDirectChanges()
    {
        QDomDocument document = parse(NESTED);
        XMLLinearIList list(document.documentElement());
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QDomElement c = document.createElement(QStringLiteral("n"));
        c.setAttribute(QStringLiteral("id"), QStringLiteral("c"));
        document.documentElement().insertBefore(c, document.documentElement().firstChild());
        // The list does not watch the XML: an element inserted directly gets no row until reset()
        // reads the children again.
        QCOMPARE(rows(list), QStringLiteral("a,b"));
        list.reset();
        QCOMPARE(rows(list), QStringLiteral("c,a,b"));
        QCOMPARE(reset.size(), 1);
    }

    void appendAndRemove_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("afterAppend");
        QTest::addColumn<int>("insertedAt"); // -1: no row inserted

        QTest::newRow("to the root") << QStringList() << QStringLiteral("Root")
                                     << QStringLiteral("a,b,new") << 2;
        // The new node is the last child of a, so it goes after the whole visible subtree: a, a1,
        // a2 and a21 take rows 0 to 3, new gets row 4 and b moves to 5.
        QTest::newRow("to an open node, after its subtree")
            << QStringList{"a", "a2"} << QStringLiteral("a")
            << QStringLiteral("a,a1,a2,a21,new,b") << 4;
        QTest::newRow("to a closed node") << QStringList() << QStringLiteral("a")
                                          << QStringLiteral("a,b") << -1;
        QTest::newRow("to an open node below a closed one")
            << QStringList{"a2"} << QStringLiteral("a2") << QStringLiteral("a,b") << -1;
    }

    void appendAndRemove()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, parent);
        QFETCH(QString, afterAppend);
        QFETCH(int, insertedAt);
        QDomDocument document = parse(NESTED);
        XMLLinearIList list(document.documentElement(), byIds(document, open));
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString before = rows(list);
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

        QDomElement child = document.createElement(QStringLiteral("n"));
        child.setAttribute(QStringLiteral("id"), QStringLiteral("new"));
        list.appendNode(byId(document, parent), child);
        QCOMPARE(rows(list), afterAppend);
        // The child joins the XML even when its parent is closed or hidden and no row is inserted.
        QCOMPARE(child.parentNode().toElement().attribute(QStringLiteral("id")), parent);
        QCOMPARE(inserted.size(), insertedAt < 0 ? 0 : 1);
        // With -1 no signal was recorded, so there is no first entry to read.
        if (insertedAt >= 0)
            QCOMPARE(inserted.at(0).at(1).toInt(), insertedAt);
        // Rebuilding from the XML gives the same rows: the insertion kept the invariant.
        XMLLinearIList rebuilt(document.documentElement(), list.openNodes());
        QCOMPARE(rows(rebuilt), afterAppend);

        // Undoes the append in both places, the rows and the XML. For a child without a row, only
        // the XML changes.
        list.removeNode(child);
        QCOMPARE(rows(list), before);
        QVERIFY(child.parentNode().isNull());
        QCOMPARE(reset.size(), 0);
    }

    void removingAnOpenNodeRemovesItsRows()
    {
        const QDomDocument document = parse(NESTED);
        XMLLinearIList list(document.documentElement(), byIds(document, {"a", "a2"}));
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Takes a2 and its visible child a21 out together, leaving "a,a1,b". A const document does
        // not prevent this, because its elements are handles to the shared tree.
        list.removeNode(byId(document, QStringLiteral("a2")));
        QCOMPARE(rows(list), QStringLiteral("a,a1,b"));
        list.removeNode(byId(document, QStringLiteral("a")));
        QCOMPARE(rows(list), QStringLiteral("b"));
    }

    void manyAppendsToTheRoot()
    {
        // The backup view appends one file row per tick: each append is one row insertion.
        QDomDocument document = parse(QStringLiteral("<n id='Root' name='Root'></n>"));
        XMLLinearIList list(document.documentElement());
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        for (int i = 0; i < 5000; ++i) {
            QDomElement child = document.createElement(QStringLiteral("n"));
            child.setAttribute(QStringLiteral("id"), QString::number(i));
            list.appendNode(document.documentElement(), child);
        }
        // Checks the total, one signal per append, and that the last child sits in the last row.
        QCOMPARE(list.length(), 5000);
        QCOMPARE(inserted.size(), 5000);
        QCOMPARE(list.getItemAt(4999).attribute(QStringLiteral("id")), QStringLiteral("4999"));
    }

    void modelRoles()
    {
        const QDomDocument document = parse(QStringLiteral(
            "<n id='Root'><n id='a' name='Report' versionName='2'><n id='a1'/></n></n>"));
        XMLLinearIList list(document.documentElement());
        const QModelIndex row = list.index(0);
        // The display text joins name and versionName, the latter in brackets.
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("Report (2)"));
        QCOMPARE(row.data(XMLLinearIList::NodeRole).value<QDomElement>(), byId(document, "a"));
        QCOMPARE(row.data(XMLLinearIList::DepthRole).toInt(), 1);
        QVERIFY(row.data(XMLLinearIList::HasChildrenRole).toBool());
        QVERIFY(!row.data(XMLLinearIList::OpenRole).toBool());
        // Created just before opening so that it counts only that call: the row of a must announce
        // its changed open state once, apart from the insertion of a1.
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        list.openNode(byId(document, QStringLiteral("a")));
        // Asks for a fresh index, since a plain QModelIndex should not be kept across row
        // insertions.
        QVERIFY(list.index(0).data(XMLLinearIList::OpenRole).toBool());
        QCOMPARE(changed.size(), 1);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestXMLLinearIList)
#include "tst_XMLLinearIList.moc"
