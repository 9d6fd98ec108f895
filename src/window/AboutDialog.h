#pragma once

#include <QDialog>

// The About box: the program's icon, its name and version beside the text the About item
// shows, and OK.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(const QString &text, QWidget *parent);
};
