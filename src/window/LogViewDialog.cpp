/*
 * Shows a snapshot of the client log in a read-only text area and lets the user copy or save it.
 * The constructor reads the log once, and both copying and saving take the text area's contents,
 * so they give what is on screen and not lines logged later. Saving runs in two stages:
 * chooseFile() opens a chooser and returns, and the chosen path later reaches saveTo(), whose
 * failure is reported in an alert.
 */
#include "window/LogViewDialog.h"

#include "base/Alert.h"
#include "base/Log.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

LogViewDialog::LogViewDialog(QWidget *parent)
    : QDialog(parent)
    , m_text(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("LogViewDialog"));
    setWindowTitle(QStringLiteral("Client Log"));
    setSizeGripEnabled(true);
    m_text->setObjectName(QStringLiteral("logText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setTabChangesFocus(true);
    m_text->setPlainText(Log::readWithTimes());
    m_text->setAccessibleName(QStringLiteral("Client log"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *copy = buttons->addButton(QStringLiteral("&Copy All"), QDialogButtonBox::ActionRole);
    QPushButton *save = buttons->addButton(QStringLiteral("&Save As..."), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyLog"));
    save->setObjectName(QStringLiteral("saveLog"));
    connect(copy, &QPushButton::clicked, this, &LogViewDialog::copyAll);
    connect(save, &QPushButton::clicked, this, &LogViewDialog::chooseFile);
    // Close has the reject role in the button box, so its press arrives as rejected; the two
    // action buttons need their own clicked connections.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->button(QDialogButtonBox::Close)->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    // Wide enough for a line of the log, and never larger than the window it opens over.
    QSize size(760, 480);
    // Each dimension is bounded separately: over a window of 700 by 600 the dialog becomes 700 by
    // 480.
    if (parent)
        size = size.boundedTo(parent->window()->size());
    resize(size);
}

void LogViewDialog::copyAll() const
{
    QGuiApplication::clipboard()->setText(m_text->toPlainText());
}

void LogViewDialog::chooseFile()
{
    // Opened with open(), not exec(): the program goes on while the user chooses.
    auto *chooser = new QFileDialog(this, QStringLiteral("Save the client log"), QString(),
                                    QStringLiteral("Text files (*.txt);;All files (*)"));
    chooser->setAcceptMode(QFileDialog::AcceptSave);
    chooser->setDefaultSuffix(QStringLiteral("txt"));
    chooser->selectFile(QStringLiteral("vxbackup-log.txt"));
    // Each save makes a new chooser, which would otherwise stay as a child of this dialog until
    // the dialog itself goes.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &path) {
        QString error;
        if (!saveTo(path, &error))
            Alert::show(QStringLiteral("The log could not be saved to '") + path
                        + QStringLiteral("': ") + error);
    });
    chooser->open();
}

bool LogViewDialog::saveTo(const QString &path, QString *error) const
{
    QSaveFile file(path);
    // Each step runs only if the one before succeeded, so errorString() describes the step that
    // failed. An empty log writes 0 bytes, which is not below 0 and counts as success. QSaveFile
    // replaces the target only in commit(), so a failed write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_text->toPlainText().toUtf8()) < 0
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
