#include "comparasettings.h"
#include "ui_comparasettings.h"

#include "devicelink/serialport.h"

#include <QShowEvent>
#include <QComboBox>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

const char *const kAddPort = "Add Port";
const char *const kFlowControls[] = {"NoFlowControl", "HardwareControl", "SoftwareControl",
                                     "UnknownFlowControl"};

// Selects the item whose text is exactly text; none when there is no such item.
void selectText(QComboBox *combo, const QString &text)
{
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
}

ComParaSettings::~ComParaSettings() = default;

void ComParaSettings::showEvent(QShowEvent *event)
{
    if (event->spontaneous()) {
        // Restored from minimised: the edits in progress stay.
        QDialog::showEvent(event);
        return;
    }
    ready = false;
    if (settings) {
        form->cmbPort->clear();
        form->cmbRTS->clear();
        for (const SystemPortInfo &info : SerialPort::availablePorts()) {
            qDebug().noquote() << "Name        : " + info.portName;
            qDebug().noquote() << "Description : " + info.description;
            qDebug().noquote() << "Manufacturer: " + info.manufacturer;
            form->cmbPort->addItem(info.portName);
        }
        for (const char *flowControl : kFlowControls)
            form->cmbRTS->addItem(QString::fromLatin1(flowControl));
        form->cmbPort->addItem(QString::fromLatin1(kAddPort));

        comList = settings->getComList();
        curIdx = 0;
        for (const ComPara &record : qAsConst(comList)) {
            if (form->cmbPort->findText(record.SerialPort, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                form->cmbPort->addItem(record.SerialPort);
        }
        if (!comList.isEmpty()) {
            form->cmbporttype->setCurrentIndex(comList.at(curIdx).type);
            loadRecord(comList.at(curIdx), true);
        }
        ready = true;
    }
    QDialog::showEvent(event);
}

void ComParaSettings::loadRecord(const ComPara &record, bool withPort)
{
    if (withPort)
        selectText(form->cmbPort, record.SerialPort);
    selectText(form->cmbBaud, record.Baud);
    selectText(form->cmbDataBits, record.DataBits);
    selectText(form->cmbStopBits, record.StopBits);
    selectText(form->cmbParity, record.Parity);
    selectText(form->cmbRTS, record.RTS);
    form->sbtimeout->setValue(record.Timeout.toInt());
}

ComPara ComParaSettings::editorValues(int slot) const
{
    ComPara record;
    record.type = slot;
    record.SerialPort = form->cmbPort->currentText();
    record.Baud = form->cmbBaud->currentText();
    record.DataBits = form->cmbDataBits->currentText();
    record.StopBits = form->cmbStopBits->currentText();
    record.Parity = form->cmbParity->currentText();
    record.RTS = form->cmbRTS->currentText();
    record.Timeout = form->sbtimeout->cleanText();
    record.IsShared = slot;
    return record;
}

void ComParaSettings::showCritical(const QString &text)
{
    QMessageBox::critical(nullptr, tr("com setting"), text, QMessageBox::Ok);
}

void ComParaSettings::changeport()
{
    if (!ready)
        return;
    const int slot = form->cmbporttype->currentIndex();
    const QString name = form->cmbPort->currentText();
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
    if (portname == QLatin1String(kAddPort))
        return 0;
    for (int i = 0; i < comList.size(); ++i) {
        if (i != idx && comList.at(i).SerialPort == portname)
            return 1;
    }
    return 0;
}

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
        if (PrechangesIdx(curIdx) == 0) {
            showCritical(tr("Com is duplicated, parameters are not saved!"));
            form->cmbporttype->setCurrentIndex(curIdx);
            return;
        }
        curIdx = index;
    }
    if (index >= 0 && index < comList.size()) {
        loadRecord(comList.at(index), true);
    } else {
        selectText(form->cmbPort, QString::fromLatin1(kAddPort));
        loadRecord(comList.isEmpty() ? SettingsAdpater::defaultComPara() : comList.first(), false);
    }
}

void ComParaSettings::changesAccepted()
{
    if (!settings)
        return;
    if (PrechangesIdx(curIdx) == 1) {
        settings->setComList(comList);
        settings->saveSettings();
        emit Compara_changge();
    } else {
        showCritical(tr("The Com is incorrect, do not save parameters!"));
    }
}
