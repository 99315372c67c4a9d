/*
 * Keeps comList, a working copy of the settings store's port rows, and edits one slot of it at a
 * time: cmbporttype picks the slot (curIdx) and cmbPort picks its port. showEvent reloads the copy
 * and both combos. Changing slot first commits the slot shown through PrechangesIdx, and the
 * change is refused when that fails. OK commits the shown slot the same way before handing the
 * copy to the store. ready is false while the code itself fills or resets the combos, so the slots
 * ignore the signals this fires.
 */
#include "comparasettings.h"
#include "ui_comparasettings.h"

#include "devicelink/serialport.h"

#include <QShowEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The last item after the system's ports. It is shown for a slot that has no row yet, it never
// counts as a duplicate, and it is never stored as a port.
const char *const kAddPort = "Add Port";

// Selects the item whose text is exactly text; none when there is no such item.
void selectText(QComboBox *combo, const QString &text)
{
    // findText gives -1 when nothing matches, and that index clears the selection.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

ComParaSettings::ComParaSettings(QWidget *parent, SettingsAdpater *settings)
    : QDialog(parent)
    , form(new Ui::ComParaSettings)
    , settings(settings)
{
    form->setupUi(this);
    connect(form->buttonBox, &QDialogButtonBox::accepted, this, &ComParaSettings::changesAccepted);
    connect(form->cmbporttype, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ComParaSettings::changesIdx);
    connect(form->cmbPort, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ComParaSettings::changeport);
    connect(form->btnRemove, &QPushButton::clicked, this, &ComParaSettings::removePort);
    connect(form->cmbPort, &QComboBox::editTextChanged, this, &ComParaSettings::fitPortWidth);
}

ComParaSettings::~ComParaSettings() = default;

void ComParaSettings::showEvent(QShowEvent *event)
{
    if (event->spontaneous()) {
        // Restored from minimised: the edits in progress stay.
        QDialog::showEvent(event);
        return;
    }
    // Clearing and refilling the combos below fires currentIndexChanged. With ready false,
    // changeport and changesIdx return at once instead of acting on the old table. Without
    // settings, ready stays false and every slot stays inert.
    ready = false;
    if (settings) {
        form->cmbPort->clear();
        for (const SystemPortInfo &info : SerialPort::availablePorts())
            form->cmbPort->addItem(info.portName);
        form->cmbPort->addItem(QString::fromLatin1(kAddPort));

        comList = settings->getComList();
        curIdx = 0;
        for (const ComPara &record : qAsConst(comList)) {
            // A stored row's port that the system does not list now is added after Add Port, once
            // only, so every row's port can be selected.
            if (!record.SerialPort.isEmpty()
                && form->cmbPort->findText(record.SerialPort, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                form->cmbPort->addItem(record.SerialPort);
        }
        // The first row is Idx 1, whatever number the file gave it.
        form->cmbporttype->setCurrentIndex(curIdx);
        // An empty table shows Add Port, which makes slot 0 a new row.
        if (!comList.isEmpty())
            loadRecord(comList.at(curIdx));
        else
            selectText(form->cmbPort, QString::fromLatin1(kAddPort));
        updateRemoveButton();
        ready = true;
    }
    QDialog::showEvent(event);
}

void ComParaSettings::loadRecord(const ComPara &record)
{
    // Showing a slot is no choice of the operator's: changeport must not
    // take an empty selection (a typed port is no item) for the slot's port.
    const QSignalBlocker blocker(form->cmbPort);
    selectText(form->cmbPort, record.SerialPort);
    // Text typed over the same item is replaced too.
    form->cmbPort->setEditText(record.SerialPort);
    fitPortWidth();
}

void ComParaSettings::fitPortWidth()
{
    // A port path is shown whole: the dialog grows for the longest port
    // listed and for a longer one typed.
    resize(size().expandedTo(sizeHint()));
    // lineEdit() is non-null only for an editable combo, which cmbPort must be here.
    const QLineEdit *edit = form->cmbPort->lineEdit();
    // One space of slack is added. A text 180 px wide in a 150 px edit leaves 30 px missing, and
    // the dialog widens by 30.
    const int missing = edit->fontMetrics().horizontalAdvance(edit->text() + QLatin1Char(' ')) - edit->width();
    if (missing > 0 && isVisible())
        resize(width() + missing, height());
}

ComPara ComParaSettings::editorValues(int slot) const
{
    // The keys the dialog does not show stay as the file has them.
    ComPara record = slot >= 0 && slot < comList.size() ? comList.at(slot) : SettingsAdpater::readerLineComPara();
    // type and IsShared take the slot's 0-based position. For slot 2 of a two-row table, the row
    // starts from readerLineComPara() and gets 2 for both.
    record.type = slot;
    // An editable combo's currentText is its edit text, so a typed port is stored as typed.
    record.SerialPort = form->cmbPort->currentText();
    record.IsShared = slot;
    return record;
}

void ComParaSettings::updateRemoveButton()
{
    form->btnRemove->setEnabled(curIdx >= 0 && curIdx < comList.size());
}

void ComParaSettings::removePort()
{
    if (!ready || curIdx < 0 || curIdx >= comList.size())
        return;
    comList.removeAt(curIdx);
    // The rows below move up one; those that carried their own position
    // carry the new one.
    for (int k = curIdx; k < comList.size(); ++k) {
        ComPara &record = comList[k];
        // k + 1 is the row's old position. Removing row 1 of three moves old row 2 to k = 1, and a
        // type of 2 becomes 1; any other type is kept.
        if (record.type == k + 1)
            record.type = k;
        if (record.IsShared == k + 1)
            record.IsShared = k;
    }
    // curIdx stays, so the row that moved up is shown. After the last row the slot shows Add Port
    // and becomes a new one. ready false stops changeport from taking that selection, which no
    // blocker covers.
    ready = false;
    if (curIdx < comList.size())
        loadRecord(comList.at(curIdx));
    else
        selectText(form->cmbPort, QString::fromLatin1(kAddPort));
    ready = true;
    updateRemoveButton();
}

void ComParaSettings::showCritical(const QString &text)
{
    QMessageBox::critical(nullptr, tr("com setting"), text, QMessageBox::Ok);
}

void ComParaSettings::changeport()
{
    // Runs only when the selected item changes, not while a port is being typed.
    if (!ready)
        return;
    const int slot = form->cmbporttype->currentIndex();
    const QString name = form->cmbPort->currentText();
    // A port another row holds is refused. The combo goes back to the slot's own port, or to Add
    // Port for a new slot, with its signals blocked so the reset does not come back here.
    if (findport(slot, name) == 1) {
        showCritical(tr("Com selected!"));
        const QString own = slot >= 0 && slot < comList.size() ? comList.at(slot).SerialPort
                                                                : QString::fromLatin1(kAddPort);
        const QSignalBlocker blocker(form->cmbPort);
        const int index = form->cmbPort->findText(own, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            form->cmbPort->setCurrentIndex(index);
        else
            form->cmbPort->setEditText(own);
    } else if (slot >= 0 && slot < comList.size()) {
        comList[slot].IsShared = slot;
        comList[slot].SerialPort = name;
    }
}

int ComParaSettings::findport(int idx, QString portname)
{
    // Add Port is never a duplicate. The comparison is exact and case-sensitive, and it skips the
    // row at idx.
    if (portname == QLatin1String(kAddPort))
        return 0;
    for (int i = 0; i < comList.size(); ++i) {
        if (i != idx && comList.at(i).SerialPort == portname)
            return 1;
    }
    return 0;
}

// Commits the editor to slot id, returning 1 when done and 0 when refused. A row already in the
// table is overwritten only while its IsShared equals its position and a real port is shown. A
// slot past the end is refused when another row holds the port; otherwise it is appended at the
// end, so id 5 on a two-row table becomes row 2 carrying type 5. With Add Port shown nothing is
// appended, and the answer is still 1.
int ComParaSettings::PrechangesIdx(int id)
{
    if (id < 0)
        return 0;
    const bool addPortShown = form->cmbPort->currentText() == QLatin1String(kAddPort);
    if (id < comList.size()) {
        if (comList.at(id).IsShared != id || addPortShown)
            return 0;
        comList[id] = editorValues(id);
        return 1;
    }
    if (findport(id, form->cmbPort->currentText()) == 1)
        return 0;
    if (!addPortShown)
        comList.append(editorValues(id));
    return 1;
}

void ComParaSettings::changesIdx()
{
    if (!ready)
        return;
    const int index = form->cmbporttype->currentIndex();
    if (index != curIdx) {
        // Changing slot commits the slot being left. On refusal the combo is set back, which
        // re-enters here with index equal to curIdx and only reloads that slot.
        if (PrechangesIdx(curIdx) == 0) {
            showCritical(tr("Com is duplicated, parameters are not saved!"));
            form->cmbporttype->setCurrentIndex(curIdx);
            return;
        }
        curIdx = index;
    }
    if (index >= 0 && index < comList.size())
        loadRecord(comList.at(index));
    else
        selectText(form->cmbPort, QString::fromLatin1(kAddPort));
    updateRemoveButton();
}

void ComParaSettings::changesAccepted()
{
    if (!settings)
        return;
    // The shown slot is committed first; when that is refused, nothing reaches the store or the
    // file.
    if (PrechangesIdx(curIdx) == 1) {
        settings->setComList(comList);
        settings->saveSettings();
        emit Compara_changge();
    } else {
        showCritical(tr("The Com is incorrect, do not save parameters!"));
    }
}
