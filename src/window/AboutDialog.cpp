/*
 * Builds the About box in its constructor: icon on the left, program name with version, the
 * caller's text and a fixed sentence on the right, and an OK button below that closes it.
 */
#include "window/AboutDialog.h"

#include "platform/Host.h"
#include "window/MainCanvas.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

AboutDialog::AboutDialog(const QString &text, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About vxbackup"));
    auto *icon = new QLabel(this);
    icon->setPixmap(MainCanvas::applicationIcon().pixmap(64, 64));
    auto *name = new QLabel(QStringLiteral("vxbackup ") + Host::instance().versionNumber(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont big = name->font();
    // Scaled from the widget's own font, so a 10-point font gives a 14-point name.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    name->setFont(big);
    auto *body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("aboutText"));
    // Plain text keeps markup characters in the caller's text from being read as rich text.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *line = new QLabel(QStringLiteral("Backs up this device to a document-imaging server."), this);
    line->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(name, 0, 1);
    grid->addWidget(body, 1, 1);
    grid->addWidget(line, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    // The dialog stays at the layout's size hint and cannot be resized by the user.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
}
