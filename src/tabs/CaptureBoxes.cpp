/*
 * Shows the choices of a BatchUpload in three combo boxes and passes the user's changes back to
 * it. A change in a box calls the batch, and the batch's boxesChanged signal calls showBoxes,
 * which writes the batch's state into the boxes. That writing makes the boxes emit their signals
 * again, so m_showing tells the handlers to ignore them meanwhile. The batch is held by reference
 * and must outlive the widget.
 */
#include "tabs/CaptureBoxes.h"

#include "backup/BatchUpload.h"
#include "tabs/ButtonShortcut.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Compares label and data position by position, so a mere change of order counts as a difference.
// The selection is not compared; showEntries sets it in either case.
bool showsEntries(const QComboBox *box, const BatchUpload::Box &data)
{
    if (box->count() != data.entries.size()) {
        return false;
    }
    for (int i = 0; i < box->count(); ++i) {
        const BatchUpload::Entry &entry = data.entries.at(i);
        if (box->itemText(i) != entry.label || box->itemData(i).toString() != entry.data) {
            return false;
        }
    }
    return true;
}

// The entries are given to the box again only when they changed, so that a selection made in
// the box does not rebuild it from within its own signal.
void showEntries(QComboBox *box, const BatchUpload::Box &data)
{
    if (!showsEntries(box, data)) {
        box->clear();
        for (const BatchUpload::Entry &entry : data.entries) {
            box->addItem(entry.label, entry.data);
        }
    }
    // Set even when the entries stayed, as the selection can change alone; clear() has also lost
    // it after a rebuild. An index of -1 leaves nothing selected.
    box->setCurrentIndex(data.selected);
}

} // namespace

CaptureBoxes::CaptureBoxes(BatchUpload &batch, QWidget *parent)
    : QWidget(parent)
    , m_batch(batch)
    , m_captureQueue(new QComboBox(this))
    , m_documentType(new QComboBox(this))
    , m_batchName(new QComboBox(this))
    , m_save(new QPushButton(QStringLiteral("Save"), this))
    , m_drop(new QPushButton(QStringLiteral("Drop"), this))
{
    setObjectName(QStringLiteral("captureBoxes"));
    m_captureQueue->setObjectName(QStringLiteral("captureQueueComboBox"));
    m_documentType->setObjectName(QStringLiteral("documentTypeComboBox"));
    m_batchName->setObjectName(QStringLiteral("batchNameComboBox"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_drop->setObjectName(QStringLiteral("dropButton"));
    m_batchName->setEditable(true);
    // Enter must not make the box add the typed text by itself: the list shows the batch's names,
    // and new ones go through appendBatchName.
    m_batchName->setInsertPolicy(QComboBox::NoInsert);
    // In an editable combo box the line edit receives the typed keys, so the filter has to sit
    // there and not on the box.
    m_batchName->lineEdit()->installEventFilter(this);

    auto *form = new QFormLayout;
    // Alt and the underlined letter reach each box; assistive tools read each box's name,
    // not only its value.
    form->addRow(QStringLiteral("Backup &folder"), m_captureQueue);
    form->addRow(QStringLiteral("&Document type"), m_documentType);
    form->addRow(QStringLiteral("Batch &name"), m_batchName);
    m_captureQueue->setAccessibleName(QStringLiteral("Backup folder"));
    m_documentType->setAccessibleName(QStringLiteral("Document type"));
    m_batchName->setAccessibleName(QStringLiteral("Batch name"));
    addShortcut(this, m_save, QStringLiteral("Alt+S"), QStringLiteral("Send the pending files"));
    addShortcut(this, m_drop, QStringLiteral("Alt+R"), QStringLiteral("Take every file off the pending list"));
    auto *buttons = m_buttons = new QHBoxLayout;
    buttons->addWidget(m_save);
    buttons->addWidget(m_drop);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(m_captureQueue, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing) {
            m_batch.selectCaptureQueue(index);
        }
    });
    connect(m_documentType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing) {
            m_batch.selectDocumentType(index);
        }
    });
    // activated comes only from the user's choice, and also when the same entry is picked again,
    // which currentIndexChanged would not report. Typed text arrives through editTextChanged
    // below.
    connect(m_batchName, &QComboBox::activated, this, [this](int index) {
        if (!m_showing) {
            m_batch.selectBatchName(index);
        }
    });
    connect(m_batchName, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!m_showing) {
            m_batch.setBatchNameText(text);
        }
    });
    connect(m_save, &QPushButton::clicked, &m_batch, &BatchUpload::pressSave);
    // The lambda passes its own true; connected directly, clicked() would hand over the button's
    // checked state, which is false for a plain button.
    connect(m_drop, &QPushButton::clicked, this, [this] { m_batch.dropAll(true); });
    connect(&m_batch, &BatchUpload::boxesChanged, this, &CaptureBoxes::showBoxes);
    showBoxes();
}

// The setters below emit their signals before they return, so the flag has to cover all of them;
// otherwise a half-filled box would overwrite the batch's selection or name.
void CaptureBoxes::showBoxes()
{
    m_showing = true;
    showEntries(m_captureQueue, m_batch.captureQueues());
    showEntries(m_documentType, m_batch.documentTypes());
    QStringList shown;
    for (int i = 0; i < m_batchName->count(); ++i) {
        shown.append(m_batchName->itemText(i));
    }
    // As with the other boxes, the list is rebuilt only when it differs, so typing a name does not
    // clear it at each letter.
    if (shown != m_batch.batchNames()) {
        m_batchName->clear();
        m_batchName->addItems(m_batch.batchNames());
    }
    m_batchName->setCurrentIndex(m_batch.selectedBatchName());
    // The text comes after the index, because setCurrentIndex() puts the selected entry's text in
    // the line edit and would replace a name still being typed.
    m_batchName->setEditText(m_batch.batchNameText());
    m_showing = false;
}

bool CaptureBoxes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_batchName->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Return is the main key and Enter the one on the keypad. The batch gets the text on
        // screen before it is told to append, since appendBatchName takes no name itself.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_batch.setBatchNameText(m_batchName->currentText());
            m_batch.appendBatchName();
            m_batchName->hidePopup();
            // The key ends here: the line edit does not see it, so neither it nor the combo box
            // acts on it a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
