#pragma once

#include <QWidget>

class BatchUpload;
class QComboBox;
class QHBoxLayout;
class QPushButton;

// The capture-queue, document-type and batch-name boxes of the Backup tab with the Save and
// Drop buttons, showing the upload step's box data and handing the user's choices back to it.
// The first two boxes allow selection only; in the batch-name box Enter adds the typed text
// as a further entry.
class CaptureBoxes : public QWidget
{
    Q_OBJECT

public:
    explicit CaptureBoxes(BatchUpload &batch, QWidget *parent = nullptr);

    QComboBox *captureQueueComboBox() const { return m_captureQueue; }
    QComboBox *documentTypeComboBox() const { return m_documentType; }
    QComboBox *batchNameComboBox() const { return m_batchName; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *dropButton() const { return m_drop; }
    // The row of the Save and Drop buttons, below the boxes.
    QHBoxLayout *buttonRow() const { return m_buttons; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the box data again (without reporting it back as the user's choice).
    void showBoxes();

    BatchUpload &m_batch;
    QComboBox *m_captureQueue;
    QComboBox *m_documentType;
    QComboBox *m_batchName;
    QPushButton *m_save;
    QPushButton *m_drop;
    QHBoxLayout *m_buttons = nullptr;
    bool m_showing = false;
};
