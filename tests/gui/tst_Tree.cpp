/*
 * Builds a real Tree widget from small XML documents and checks its rows, mouse handling, events
 * and painted pixels. Most tests begin with show(), which puts a fresh tree on screen and leaves
 * an empty event log; clicks and calls on the tree or its list then fill that log through
 * listeners, and the test compares it with the expected order. The helpers before the class turn a
 * row number into the renderer's rectangles, so that clicks and pixel probes land where the row is
 * painted. Label and skin rules are checked without a tree, from data tables.
 */
#include <QDomDocument>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "tree/DisclosureSkin.h"
#include "tree/Tree.h"
#include "tree/TreeRowRenderer.h"
#include "tree/XMLLinearIList.h"
#include "TreeNodes.h"

namespace {

// Reads the texts through the list model, so the result holds the rows as they now stand, top to
// bottom; children of a closed folder are not among them.
QStringList labels(const Tree &tree)
{
    QStringList texts;
    const XMLLinearIList *list = tree.dataProvider();
    for (int i = 0; i < list->length(); ++i)
        texts.append(list->index(i).data(Qt::DisplayRole).toString());
    return texts;
}

// The view's own rectangle for the row goes into the renderer, so the parts come back in viewport
// coordinates, the ones click() and the picture from shot() use.
TreeRowRenderer::Layout rowLayout(const Tree &tree, int row)
{
    const QModelIndex index = tree.dataProvider()->index(row);
    return tree.itemRenderer()->layout(tree.internalTree()->visualRect(index), index);
}

// Grabs the viewport alone, without frame or scroll bars, so a point from rowLayout() can be
// looked up in the picture as it is at a device pixel ratio of 1.
QImage shot(Tree &tree)
{
    tree.refresh();
    return tree.internalTree()->viewport()->grab().toImage();
}

// Sends press and release to the viewport, the child widget on which an item view gets its mouse
// events.
void click(const Tree &tree, const QPoint &at)
{
    QTest::mouseClick(tree.internalTree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestTree : public QObject
{
    Q_OBJECT

private:
    // Kept as a member so that a test can look up and add nodes in the very document the tree
    // shows.
    QDomDocument document;
    std::unique_ptr<Tree> tree;
    // Events in the order they came, each as type and id, such as "itemOpen:f"; an item without an
    // id leaves nothing after the colon.
    QStringList seen;

    void show(const QString &xml)
    {
        document = QDomDocument();
        QVERIFY(document.setContent(xml));
        tree = std::make_unique<Tree>();
        tree->resize(400, 600);
        tree->setDataProvider(document.documentElement());
        // One listener serves five event types, so the log also shows their order relative to each
        // other.
        for (const QString &type : {TreeEvent::ITEM_OPENING, TreeEvent::STUB_FOUND,
                                    TreeEvent::ITEM_OPEN, TreeEvent::ITEM_CLOSE, Tree::CHANGE}) {
            tree->addEventListener(type, [this](const TreeEvent &event) {
                seen.append(event.type + QLatin1Char(':')
                            + event.item.attribute(QStringLiteral("id")));
            });
        }
        tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(tree.get()));
        // What building and showing the tree may have logged does not count for the test.
        seen.clear();
    }

    // Searches the document and not the shown rows, so a node inside a closed folder can be named
    // too, as 'b' is before 'a' is open in the indentation test.
    QDomElement node(const QString &id) const { return findNodeById(document.documentElement(), id); }

private slots:
    // Runs after each test, also a failed one. The icon provider is set for the renderer class as
    // a whole, and the one in iconFromProvider() refers to local variables of that test, so it
    // must not stay for the next.
    void cleanup()
    {
        tree.reset();
        seen.clear();
        TreeRowRenderer::setIconProvider({});
    }

    // Root itself is no row: its three children are the list, at level one and so 8 pixels in. The
    // entity in the second name has to arrive as a plain ampersand.
    void flatRowsHaveLabelsAndNoToggle()
    {
        show(QStringLiteral("<n id='Root' name='Root'>"
                            "<n id='1' name='a.jpg (/s/a.jpg)'/><n id='2' name='b &amp; c'/>"
                            "<n id='3' name='Report' versionName='2'/></n>"));
        QCOMPARE(labels(*tree), (QStringList{"a.jpg (/s/a.jpg)", "b & c", "Report (2)"}));
        const QImage image = shot(*tree);
        for (int row = 0; row < 3; ++row) {
            const TreeRowRenderer::Layout layout = rowLayout(*tree, row);
            QCOMPARE(layout.spacer.width(), 8);
            QVERIFY(!layout.toggleVisible);
            // The layout says the toggle is hidden; this looks at the painted row to see that no
            // resting button was drawn there.
            QVERIFY(image.pixelColor(layout.toggle.center()) != DisclosureSkin::fill(DisclosureSkin::State::Up));
        }
    }

    // The three nodes are nested in one another, so row number plus one is the level: the spacers
    // are 8, 16 and 24 pixels wide.
    void indentationIsEightPixelsPerLevel()
    {
        show(QStringLiteral("<n id='Root'><n id='a' name='A'><n id='b' name='B'>"
                            "<n id='c' name='C'/></n></n></n>"));
        tree->openSuppliedNodes({node("a"), node("b")});
        QCOMPARE(labels(*tree), (QStringList{"A", "B", "C"}));
        const QImage image = shot(*tree);
        for (int row = 0; row < 3; ++row) {
            const TreeRowRenderer::Layout layout = rowLayout(*tree, row);
            QCOMPARE(layout.spacer.width(), 8 * (row + 1));
            QCOMPARE(layout.toggle.left(), layout.spacer.left() + 8 * (row + 1));
            QVERIFY(layout.toggle.width() >= DisclosureSkin::MINIMUM_SIZE);
            QVERIFY(layout.toggle.height() >= DisclosureSkin::MINIMUM_SIZE);
            QVERIFY(layout.label.left() > layout.toggle.right());
            // Open nodes with children show a selected toggle; the leaf shows none.
            QCOMPARE(layout.toggleVisible, row < 2);
            QCOMPARE(layout.toggleSelected, row < 2);
            // Probes 6 pixels below the centre, to read the fill rather than the sign in the
            // middle of the toggle.
            const QColor centre = image.pixelColor(layout.toggle.center() + QPoint(0, 6));
            // Compares two truths, so it also fails if the leaf in row 2 is painted with a toggle.
            QCOMPARE(centre == DisclosureSkin::fill(DisclosureSkin::State::UpAndSelected), row < 2);
        }
    }

    // Folder f holds nothing but a stub element, so opening it reports stubFound between
    // itemOpening and itemOpen, and the list grows from 2 rows to 3. Closing gives a single event
    // and takes the row away again.
    void toggleClickOpensAndCloses()
    {
        show(QStringLiteral("<n id='Root'><n id='f' name='F'><ns id='stub'/></n>"
                            "<n id='g' name='G'/></n>"));
        // Taken once and used for both clicks: the row that opening adds lies below row 0, which
        // stays where it is.
        const QPoint toggle = rowLayout(*tree, 0).toggle.center();
        std::vector<TreeEvent> events;
        // A second listener on the same type beside the one from show(); it keeps the whole event,
        // as the log holds only type and id.
        tree->addEventListener(TreeEvent::ITEM_OPEN,
                               [&events](const TreeEvent &event) { events.push_back(event); });

        click(*tree, toggle);
        QCOMPARE(seen, (QStringList{"itemOpening:f", "stubFound:f", "itemOpen:f"}));
        QCOMPARE(tree->dataProvider()->length(), 3);
        QVERIFY(tree->isItemOpen(node("f")));
        QCOMPARE(events.size(), size_t(1));
        QCOMPARE(events.front().itemRenderer, tree->itemRenderer());
        // Read after the click is over, so the copied event has to keep its trigger usable. The
        // type checked next shows that the folder opens on release, not on press.
        QVERIFY(events.front().triggerEvent);
        QCOMPARE(events.front().triggerEvent->type(), QEvent::MouseButtonRelease);
        // A click on the toggle opens the folder but does not select its row.
        QVERIFY(tree->selectedItem().isNull());

        seen.clear();
        click(*tree, toggle);
        QCOMPARE(seen, QStringList{"itemClose:f"});
        QCOMPARE(tree->dataProvider()->length(), 2);
        QVERIFY(!tree->isItemOpen(node("f")));
    }

    // Folder f has a child and could open, yet a click on its label only selects it, and the log
    // holds nothing but the change.
    void labelClickSelectsWithoutOpening()
    {
        show(QStringLiteral("<n id='Root'><n id='f' name='F'><n id='f1'/></n><n id='g' name='G'/></n>"));
        click(*tree, rowLayout(*tree, 0).label.center());
        QCOMPARE(seen, QStringList{"change:f"});
        QVERIFY(!tree->isItemOpen(node("f")));
        QCOMPARE(tree->selectedIndex(), 0);
        QCOMPARE(tree->selectedItem(), node("f"));
        // A leaf's toggle place is no button either.
        seen.clear();
        click(*tree, rowLayout(*tree, 1).toggle.center());
        QCOMPARE(seen, QStringList{"change:g"});
        // The selection of g replaces that of f; the two do not add up.
        QCOMPARE(tree->selectedItems(), QList<QDomElement>{node("g")});
    }

    // Takes setDataProvider() through the values it accepts: an element, a list of the caller's, a
    // null element, and a list that dies while shown. After each, the tree must have a list, and
    // the inner view must show that same list.
    void dataProvider()
    {
        show(QStringLiteral("<n id='Root'><n id='f' name='F'><n id='f1' name='F1'/></n></n>"));
        // Compared as an address later on, not followed, since the tree has another list by then.
        XMLLinearIList *first = tree->dataProvider();
        QCOMPARE(first->tree(), tree.get());
        tree->openNode(node("f"));
        tree->openNode(node("f")); // already open: nothing happens
        QCOMPARE(seen, (QStringList{"itemOpening:f", "itemOpen:f"}));

        // The same root again: a new list over the XML as it now is, open nodes kept.
        QDomElement added = document.createElement(QStringLiteral("n"));
        added.setAttribute(QStringLiteral("name"), QStringLiteral("Added"));
        // Put into the document directly and not through the list, so the list is told nothing;
        // handing over the root again is what brings the row in.
        document.documentElement().appendChild(added);
        tree->setDataProvider(document.documentElement());
        QVERIFY(tree->dataProvider() != first);
        QCOMPARE(labels(*tree), (QStringList{"F", "F1", "Added"}));
        QCOMPARE(tree->internalTree()->model(), tree->dataProvider());

        // A list is used as it is, and its events reach the control's listeners.
        QDomDocument other;
        QVERIFY(other.setContent(QStringLiteral("<n><n id='x' name='X'><ns id='stub'/></n></n>")));
        // Stays the caller's: it lives on the stack, and the tree has let go of it before the test
        // ends.
        XMLLinearIList own(other.documentElement());
        tree->setDataProvider(&own);
        QCOMPARE(tree->dataProvider(), &own);
        QCOMPARE(own.tree(), tree.get());
        seen.clear();
        // Opened through the list and not the tree; the listeners that show() put on the tree must
        // still hear of it.
        own.openNode(other.documentElement().firstChildElement());
        QCOMPARE(seen, (QStringList{"itemOpening:x", "stubFound:x", "itemOpen:x"}));
        QCOMPARE(tree->getParentItem(other.documentElement().firstChildElement()),
                 other.documentElement());

        // None: an empty list.
        tree->setDataProvider(QDomElement());
        QCOMPARE(tree->dataProvider()->length(), 0);
        // Once replaced, the list no longer points to the tree.
        QVERIFY(!own.tree());

        // A shown list deleted by its owner leaves an empty, working control.
        auto *doomed = new XMLLinearIList(other.documentElement());
        tree->setDataProvider(doomed);
        delete doomed;
        QVERIFY(tree->dataProvider());
        QCOMPARE(tree->dataProvider()->length(), 0);
        // The node belongs to the deleted list's document; the call has to leave the view on the
        // empty list.
        tree->openNode(other.documentElement().firstChildElement());
        QCOMPARE(tree->internalTree()->model(), tree->dataProvider());
    }

    // Appends 2000 rows one by one through the list while the tree is on screen, starting from a
    // root without children, then checks that the view's geometry has kept up with the list.
    void rowsFollowAppendsWhileShown()
    {
        show(QStringLiteral("<n id='Root' name='Root'></n>"));
        for (int i = 0; i < 2000; ++i) {
            QDomElement file = document.createElement(QStringLiteral("n"));
            file.setAttribute(QStringLiteral("name"), QStringLiteral("file%1").arg(i));
            tree->dataProvider()->appendNode(document.documentElement(), file);
        }
        tree->refresh();
        QCOMPARE(tree->dataProvider()->length(), 2000);
        tree->internalTree()->scrollToBottom();
        const QRect lastRow = tree->internalTree()->visualRect(tree->dataProvider()->index(1999));
        QVERIFY(tree->internalTree()->viewport()->rect().contains(lastRow));
        // Goes the other way, from a point back to a row, so position and content of the last row
        // are shown to agree.
        const QModelIndex last = tree->internalTree()->indexAt(lastRow.center());
        QCOMPARE(last.data().toString(), QStringLiteral("file1999"));
    }

    void iconFromProvider()
    {
        QPixmap red(TreeRowRenderer::ICON_SIZE, TreeRowRenderer::ICON_SIZE);
        red.fill(Qt::red);
        QStringList asked;
        // Has to be set before show(), since the rows are first drawn there. The log of asked
        // names is what the last two checks read.
        TreeRowRenderer::setIconProvider([&](const QDomElement &n) {
            asked.append(n.attribute(QStringLiteral("icon")));
            return QIcon(red);
        });
        show(QStringLiteral("<n id='Root'><n id='a' name='A' icon='folder'/><n id='b' name='B'/></n>"));
        const QImage image = shot(*tree);
        const TreeRowRenderer::Layout withIcon = rowLayout(*tree, 0);
        const TreeRowRenderer::Layout without = rowLayout(*tree, 1);
        QCOMPARE(image.pixelColor(withIcon.icon.center()), QColor(Qt::red));
        // A row without an icon keeps no empty place for one, so its label starts further left.
        QCOMPARE(without.icon.width(), 0);
        QVERIFY(withIcon.label.left() > without.label.left());
        QVERIFY(asked.contains(QStringLiteral("folder")));
        // Node 'b' has no icon attribute and would have been logged as an empty string, so this
        // shows that the provider was not asked for it.
        QVERIFY(!asked.contains(QString()));
    }

    // A version goes in brackets after one space, and an empty one counts as none. A missing name
    // leaves an empty text before that space, hence " (3)".
    void treeLabel_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("label");
        QTest::newRow("version") << "<n name='Report' versionName='2'/>" << "Report (2)";
        QTest::newRow("no version") << "<n name='Report'/>" << "Report";
        QTest::newRow("empty version") << "<n name='Report' versionName=''/>" << "Report";
        QTest::newRow("no name") << "<n versionName='3'/>" << " (3)";
    }

    void treeLabel()
    {
        QFETCH(QString, xml);
        QFETCH(QString, label);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        QCOMPARE(Tree::treeLabel(doc.documentElement()), label);
    }

    // The rows fix which input wins: disabled beats pressed and hovered, and pressed beats
    // hovered. Selected moves to the matching selected state and turns the sign from plus to
    // minus.
    void disclosureSkin_data()
    {
        using S = DisclosureSkin::State;
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<DisclosureSkin::State>("state");
        QTest::addColumn<QString>("label");
        QTest::newRow("up") << false << true << false << false << S::Up << "+";
        QTest::newRow("over") << false << true << false << true << S::Over << "+";
        QTest::newRow("down") << false << true << true << true << S::Down << "+";
        QTest::newRow("disabled") << false << false << true << true << S::Disabled << "+";
        QTest::newRow("upAndSelected") << true << true << false << false << S::UpAndSelected << "-";
        QTest::newRow("overAndSelected") << true << true << false << true << S::OverAndSelected << "-";
        QTest::newRow("downAndSelected") << true << true << true << false << S::DownAndSelected << "-";
        QTest::newRow("disabledAndSelected")
            << true << false << false << false << S::DisabledAndSelected << "-";
    }

    void disclosureSkin()
    {
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(bool, hovered);
        QFETCH(DisclosureSkin::State, state);
        QFETCH(QString, label);
        QCOMPARE(DisclosureSkin::state(selected, enabled, pressed, hovered), state);
        QCOMPARE(DisclosureSkin::label(state), label);

        // The resting colour for the same selected value, the measure for the two checks that
        // follow.
        const QColor up = DisclosureSkin::fill(DisclosureSkin::state(selected, true, false, false));
        const QColor fill = DisclosureSkin::fill(state);
        // Pressed or hovered must be darker than at rest. A disabled toggle keeps the resting fill
        // whatever the mouse does and differs by its opacity alone.
        QVERIFY(enabled && (pressed || hovered) ? fill.lightness() < up.lightness() : fill == up);
        // Pressed has to be darker than hovered as well, so the two can be told apart.
        if (pressed && enabled)
            QVERIFY(fill.lightness()
                    < DisclosureSkin::fill(DisclosureSkin::state(selected, true, false, true)).lightness());
        QCOMPARE(DisclosureSkin::opacity(state), enabled ? 1.0 : 0.5);

        // Drawn: the fill shows at the centre's edge, half transparent when disabled.
        QImage image(DisclosureSkin::MINIMUM_SIZE, DisclosureSkin::MINIMUM_SIZE,
                     QImage::Format_ARGB32_Premultiplied);
        // Starts from nothing, so the alpha read below comes from the skin alone.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        DisclosureSkin::paint(&painter, image.rect(), state);
        painter.end();
        // Half of 255 is 127.5, and the pixel holds 127.
        QCOMPARE(qAlpha(image.pixel(6, 15)), enabled ? 255 : 127);
    }
};

QTEST_MAIN(TestTree)
#include "tst_Tree.moc"
