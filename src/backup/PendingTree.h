#pragma once

#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QString>

class FileHandle;

// The tree that lists the pending files: a root element ("<n id='Root' name='Root'></n>") with
// one child a file, its name "NAME (PATH)" and its id the native path. A plain model without any
// widget: a view follows it through the signals, which come before a node leaves and after one
// arrives, so that a row list over the tree can keep its rows in step without being rebuilt.
class PendingTree : public QObject
{
    Q_OBJECT

public:
    explicit PendingTree(QObject *parent = nullptr) : QObject(parent) {}

    // Null until a run, the upload step or captureInit needs one.
    QDomElement root() const { return m_root; }
    // The element becomes the tree (rootChanged).
    void setRoot(const QDomElement &root);
    // An empty tree, made when there is none yet.
    QDomElement ensureRoot();
    // Lists the file as the root's last child.
    void append(const FileHandle &file);
    // Takes the node whose id is the path out of the tree.
    void remove(const QString &path);

    int length() const;
    QDomElement nodeAt(int index) const;

    // The order in which pending files are shown, wherever they are listed: by folder, then by
    // name, ignoring case first (native paths).
    static bool listedBefore(const QString &a, const QString &b);

signals:
    void rootChanged(const QDomElement &root);
    void nodeAppended(const QDomElement &node);
    void nodeAboutToBeRemoved(const QDomElement &node);

private:
    QDomElement makeNode(const FileHandle &file) const;

    QDomElement m_root;
    // The nodes this tree appended, by native path: a node is found without a scan.
    QHash<QString, QDomElement> m_nodes;
};
