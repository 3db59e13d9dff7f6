/*
 * Drives the main window through its named controls and checks that the settings file and the
 * controls follow each other. The settings tests put text in the ini file, or leave it out, then
 * make the form and look at what the controls show. Closing the form writes the values back, and
 * the file's text is compared afterwards. So the file has to stand before the form is made, and
 * close() has to come before the written text is read. The last test, under a second name for the
 * same fixture, covers the Clear button instead.
 */
#include "app/controls/radio_group.h"
#include "app/controls/updown.h"
#include "form_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

namespace tarvolin::test {
namespace {

using SettingsWindow = FormFixture;

// With no Address stored, the address controls are hidden and close leaves the key out of the
// file. An unchecked KLP4 box likewise goes with a hidden TabData2, so TabData1 is the active
// page.
TEST_F(SettingsWindow, WithoutFileStartsWithDefaultsAndCloseWritesEveryKeyButAddress) {
    TMainForm& f = createForm();
    EXPECT_EQ(control<QComboBox>("CbCom1")->currentText(), "COM1");
    EXPECT_EQ(control<QComboBox>("ComboBaud")->currentText(), "19200");
    EXPECT_EQ(control<QComboBox>("ComboParity")->currentText(), "None");
    EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->itemIndex(), 0);
    EXPECT_TRUE(control<QComboBox>("CbCom1")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("ED_IP")->text().isEmpty());
    EXPECT_FALSE(control<QLineEdit>("ED_IP")->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("ED_Addr")->isHidden());
    EXPECT_TRUE(control<TUpDown>("UD_Addr")->isHidden());
    EXPECT_FALSE(control<QCheckBox>("CB_KLP4")->isChecked());
    EXPECT_FALSE(f.tabSheetVisible(control<QWidget>("TabData2")));
    EXPECT_EQ(f.activePage(), control<QWidget>("TabData1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tarvolin - V\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(f.windowTitle())
                    .hasMatch())
        << f.windowTitle().toStdString();
    // Making the form must not create the file; the defaults reach the disk at close.
    EXPECT_EQ(iniText(), "<no file>");

    f.close();
    // The whole text is compared, so key order, spelling and line ends count too. Interface and
    // Baud are stored as the text of their boxes, Parity as the index of its item: "None" is 0.
    EXPECT_EQ(iniText(), "[Config]\n"
                         "Interface=COM1\n"
                         "Baud=19200\n"
                         "Parity=0\n"
                         "IP=\n"
                         "MODBUS-IP=0\n"
                         "Mode=Master\n"
                         "KLP4=0\n");
    EXPECT_TRUE(messages.empty());
}

// The mere presence of Address brings up its two controls. The value goes 7, then 8 by the step,
// then 1 and 5 by typing, and the last one is what close has to save.
TEST_F(SettingsWindow, StoredAddressShowsTheAddressControlsAndSteppingIsSavedAtClose) {
    writeIni("[Config]\nAddress=7\nKLP4=1\n");
    TMainForm& f = createForm();
    EXPECT_FALSE(control<QLineEdit>("ED_Addr")->isHidden());
    EXPECT_FALSE(control<TUpDown>("UD_Addr")->isHidden());
    EXPECT_EQ(control<QLineEdit>("ED_Addr")->text(), "7");
    EXPECT_EQ(control<TUpDown>("UD_Addr")->position(), 7);
    // The "Virtual" tab follows the check box until the address is stepped.
    EXPECT_TRUE(f.tabSheetVisible(control<QWidget>("TabData2")));

    // The page has to be the active one before the step, or hiding it would not show that the
    // window falls back to TabData1.
    f.setActivePage(control<QWidget>("TabData2"));
    control<TUpDown>("UD_Addr")->step(+1);
    EXPECT_FALSE(f.tabSheetVisible(control<QWidget>("TabData2")));
    EXPECT_EQ(f.activePage(), control<QWidget>("TabData1"));

    // Typing a number is no click: the tab stays as it is, but the number is the position.
    control<QLineEdit>("ED_Addr")->setText(QStringLiteral("1"));
    // KLP4 was loaded as 1, yet neither typed number may bring the tab back after the step has
    // hidden it.
    EXPECT_FALSE(f.tabSheetVisible(control<QWidget>("TabData2")));
    control<QLineEdit>("ED_Addr")->setText(QStringLiteral("5"));

    f.close();
    // The line breaks on both sides pin the whole line: a key that merely ends in "Address", or a
    // value such as 50, would not match.
    EXPECT_NE(iniText().find("\nAddress=5\n"), std::string::npos) << iniText();
}

// MODBUS-IP=1 is the item index of the radio group. Index 1 enables the IP field and disables the
// three serial boxes, the reverse of the start without a file.
TEST_F(SettingsWindow, StoredTcpWithKlp4OffStartsWithTcpSelectedAndTheBoxUnchecked) {
    writeIni("[Config]\nMODBUS-IP=1\nKLP4=0\nIP=192.0.2.7\n");
    TMainForm& f = createForm();
    EXPECT_EQ(control<TRadioGroup>("RG_Ser_IP")->itemIndex(), 1);
    EXPECT_TRUE(control<QLineEdit>("ED_IP")->isEnabled());
    EXPECT_EQ(control<QLineEdit>("ED_IP")->text(), "192.0.2.7");
    EXPECT_FALSE(control<QComboBox>("CbCom1")->isEnabled());
    EXPECT_FALSE(control<QComboBox>("ComboBaud")->isEnabled());
    EXPECT_FALSE(control<QComboBox>("ComboParity")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>("CB_KLP4")->isChecked());
    EXPECT_FALSE(f.tabSheetVisible(control<QWidget>("TabData2")));
}

// Section and key names match whatever their case, and blanks around the equals sign are dropped
// on reading. The Interface line under [Other] is a decoy: it must neither be loaded nor
// rewritten.
TEST_F(SettingsWindow, CloseKeepsJunkForeignKeysAndOtherSections) {
    writeIni("; written by hand\n"
             "[Other]\n"
             "Interface=keep me\n"
             "\n"
             "[config]\n"
             "this line is junk\n"
             "interface = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
             "Foreign=42\n"
             "Mode=Slave\n"
             "Parity=7\n"
             "\n"
             "[Last]\n"
             "x=1\n");
    TMainForm& f = createForm();
    EXPECT_EQ(control<QComboBox>("CbCom1")->currentText(),
              "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    // An index outside the list leaves the box without a selection.
    EXPECT_EQ(control<QComboBox>("ComboParity")->currentIndex(), -1);
    // The file has no Baud line, so this value can't replace one and has to be added to the
    // section.
    control<QComboBox>("ComboBaud")->setEditText(QStringLiteral("115200"));

    f.close();
    // Keys already there are rewritten in place with the program's own spelling, so "interface = "
    // becomes "Interface=". Missing ones follow the section's last line, ahead of the blank line
    // before [Last]. Mode turns from Slave to Master, and Parity=7, which selected nothing, is
    // saved as index -1.
    EXPECT_EQ(iniText(), "; written by hand\n"
                         "[Other]\n"
                         "Interface=keep me\n"
                         "\n"
                         "[config]\n"
                         "this line is junk\n"
                         "Interface=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\n"
                         "Foreign=42\n"
                         "Mode=Master\n"
                         "Parity=-1\n"
                         "Baud=115200\n"
                         "IP=\n"
                         "MODBUS-IP=0\n"
                         "KLP4=0\n"
                         "\n"
                         "[Last]\n"
                         "x=1\n");
}

// A failed save at close must neither raise a message nor make the missing folder.
TEST_F(SettingsWindow, UnwritableSettingsAreDroppedSilently) {
    // A folder that does not exist stands for one the user may not write to.
    iniPath = dir.filePath(QStringLiteral("missing/tarvolin.ini"));
    TMainForm& f = createForm();
    f.close();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(iniText(), "<no file>");
}

TEST_F(SettingsWindow, SettingsInTheUsersConfigurationFolderAreWrittenWithTheirFolder) {
    // Where an installed program keeps them: $XDG_CONFIG_HOME/tarvolin/, made at close.
    const QString folder = dir.filePath(QStringLiteral("config/tarvolin"));
    iniPath = folder + QStringLiteral("/tarvolin.ini");
    // The true is what sets this place apart from the previous test: here close has to make the
    // folder that is missing.
    form = std::make_unique<TMainForm>(SettingsPlace{iniPath.toStdString(), true});
    EXPECT_EQ(form->iniPath, iniPath);
    EXPECT_EQ(control<QComboBox>("CbCom1")->currentText(), "COM1");
    control<QComboBox>("CbCom1")->setEditText(QStringLiteral("/dev/ttyUSB0"));
    form->close();
    EXPECT_NE(iniText().find("Interface=/dev/ttyUSB0\n"), std::string::npos) << iniText();
    // Masks out the owner's bits and wants the other six clear: mode 0700 passes, 0750 fails.
    EXPECT_EQ(QFileInfo(folder).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    // The next start reads them from there.
    form = std::make_unique<TMainForm>(SettingsPlace{iniPath.toStdString(), true});
    // The first form never hands its value over directly, so the port can only have come through
    // the file.
    EXPECT_EQ(control<QComboBox>("CbCom1")->currentText(), "/dev/ttyUSB0");
}

using MainWindow = FormFixture;

TEST_F(MainWindow, ClearEmptiesEveryMemoAndNothingElse) {
    createForm();
    std::vector<QPlainTextEdit*> memos;
    for (const char* name :
         {"ME_Debug", "ME_Comm", "ME_Send", "ME_Recv", "ME_Log", "ME_Remote", "ME_Fifo"})
        memos.push_back(control<QPlainTextEdit>(name));
    // Each memo needs text first; an empty one would pass even if the click did nothing.
    for (QPlainTextEdit* memo : memos) memo->setPlainText(QStringLiteral("text"));
    control<QLineEdit>("ED_IP")->setText(QStringLiteral("192.0.2.1"));
    control<QPushButton>("BTClear")->click();
    for (QPlainTextEdit* memo : memos)
        EXPECT_TRUE(memo->toPlainText().isEmpty()) << memo->objectName().toStdString();
    // The IP field stands for the controls that Clear has to leave alone.
    EXPECT_EQ(control<QLineEdit>("ED_IP")->text(), "192.0.2.1");
}

} // namespace
} // namespace tarvolin::test
