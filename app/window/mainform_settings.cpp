// The settings file: read once when the window is created, written once when it is closed.
#include "host/atomic_file.h"
#include "host/ini_file.h"
#include "app/window/mainform.h"
#include "app/controls/radio_group.h"
#include "host/settings_file.h"
#include "host/settings_place.h"
#include "app/controls/updown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace tarvolin {

void TMainForm::readSettings() {
    const std::string path = iniPath.toStdString();
    const IniDocument ini = IniDocument::parse(
        path.empty() ? std::string() : readWholeFile(path).value_or(std::string()));
    const ConnectionSettings s = readConnectionSettings(ini);

    CbCom1->setEditText(QString::fromStdString(s.interface));
    ComboBaud->setEditText(QString::fromStdString(s.baud));
    ED_IP->setText(QString::fromStdString(s.ip));
    // A changed selection runs RG_Ser_IPClick; for TCP/IP that checks CB_KLP4.
    RG_Ser_IP->setItemIndex(s.modbusIp);
    ComboParity->setCurrentIndex(s.parity);
    // The address controls are for those who put an address into the file by hand.
    if (s.address.value_or(0) != 0) {
        UD_Addr->setPosition(*s.address);
        UD_Addr->show();
        ED_Addr->show();
    }
    // The stored state wins over the check that TCP/IP made above.
    CB_KLP4->setChecked(s.klp4);
    technician = QString::fromStdString(s.technician);
    workspaceFile = QString::fromStdString(s.workspace);

    // ME_Send is what the user types for the console, bounded by its length already.
    const int memoLines = readMemoLines(ini);
    for (QPlainTextEdit* memo : {ME_Debug, ME_Comm, ME_Recv, ME_Log, ME_Remote, ME_Fifo})
        memo->setMaximumBlockCount(memoLines);
}

void TMainForm::writeSettings() {
    if (iniPath.isEmpty()) return;
    const std::string path = iniPath.toStdString();
    const std::optional<std::string> old = readWholeFile(path);
    // A file that exists but cannot be read is left alone rather than replaced by our keys.
    if (!old && QFileInfo::exists(iniPath)) return;

    ConnectionSettings s;
    s.interface = CbCom1->currentText().toStdString();
    s.baud = ComboBaud->currentText().toStdString();
    s.parity = itemIndex(ComboParity);
    s.ip = ED_IP->text().toStdString();
    s.modbusIp = RG_Ser_IP->itemIndex();
    if (!UD_Addr->isHidden()) s.address = UD_Addr->position();
    s.klp4 = CB_KLP4->isChecked();
    s.technician = technician.toStdString();
    s.workspace = workspaceFile.toStdString();

    IniDocument ini = IniDocument::parse(old.value_or(std::string()));
    writeConnectionSettings(ini, s);
    // The user's configuration folder may not be there yet.
    if (makeIniFolder && !old) makeParentFolders(path);
    // Nothing is reported when the file cannot be written (a read-only folder, a full disk).
    replaceFileAtomically(path, ini.serialise());
}

} // namespace tarvolin
