#pragma once

#include <QDialog>

class QPlainTextEdit;

// The client log for a person: a resizable window with the log as it stands, each line led by
// its time, long lines not wrapped, and buttons to copy it all or save it to a file.
class LogViewDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogViewDialog(QWidget *parent);

    QPlainTextEdit *textArea() const { return m_text; }
    // Writes the log as shown to the file; false (and the reason in `error`) when it cannot.
    bool saveTo(const QString &path, QString *error) const;

private:
    void copyAll() const;
    void chooseFile();

    QPlainTextEdit *m_text;
};
