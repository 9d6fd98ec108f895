#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// A keyboard shortcut (such as "Alt+B") that presses the button while it is enabled, named in
// its tooltip after `help`. Unlike a mnemonic in the label, it lasts when the label changes,
// and the labels keep the program's own words.
void addShortcut(QWidget *scope, QAbstractButton *button, const QString &keys, const QString &help);
