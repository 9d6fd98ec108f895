#include "tree/TreeIcons.h"

#include "tree/Tree.h"
#include "tree/TreeRowRenderer.h"
#include "tree/XMLLinearIList.h"
#include "access/DataSource.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace {

// Tree rows look their icon up in the cache at every paint. The picture is scaled with
// filtering to the row's icon size, so that icons of any size are drawn smoothly.
void installTreeIconProvider()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    TreeRowRenderer::setIconProvider([](const QDomElement &node) {
        const QImage picture = DataSource::getIconClassStatic(node);
        if (picture.isNull()) {
            return QIcon();
        }
        return QIcon(QPixmap::fromImage(picture.scaled(
            TreeRowRenderer::ICON_SIZE, TreeRowRenderer::ICON_SIZE, Qt::KeepAspectRatio,
            Qt::SmoothTransformation)));
    });
}

// Redraws every tree so that rows waiting for a picture show it.
void refreshTrees()
{
    const QList<QWidget *> widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (auto *tree = qobject_cast<Tree *>(widget)) {
            tree->refresh();
        }
    }
}

} // namespace

void showServerIconsInTrees()
{
    static bool connected = false;
    if (connected) {
        return;
    }
    connected = true;
    QObject::connect(&DataSource::getInstance()->icons(), &IconCache::loadComplete,
                     [](const IconEvent &) {
                         installTreeIconProvider();
                         refreshTrees();
                     });
}
