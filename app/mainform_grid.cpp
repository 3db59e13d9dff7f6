// The register grids: building their rows, polling them, editing values, jumping to addresses.
#include "app/mainform.h"
#include "app/string_grid_view.h"

#include <QCheckBox>

namespace tarvolin {

void TMainForm::connectGridEvents() {}

// FormCreate() also calls this directly, after reading the settings with the signals of CB_KLP4
// blocked, so it works from the current check state and must not rely on a change having happened.
void TMainForm::CB_KLP4Click() {
    const bool checked = CB_KLP4->isChecked();
    setTabSheetVisible(TabData2, checked);
    // setTabSheetVisible() returns early when the tab already has the wanted state, so the move
    // away from TabData2 is checked here as well.
    if (!checked && activePage() == TabData2) setActivePage(TabData1);
}

void TMainForm::PageControl1Change() {}

// Lets every change through.
void TMainForm::UD_VSelChanging(bool& allowChange) {
    allowChange = true;
}

void TMainForm::Data1GridSelectCell(TStringGridView*, int, int, bool&) {}
void TMainForm::Data1GridKeyDown(TStringGridView*, int&) {}
void TMainForm::Data1GridSetEditText(TStringGridView*, int, int, const QString&) {}
void TMainForm::Data1GridExit(TStringGridView*) {}

void TMainForm::PollData1Step() {}
void TMainForm::PollVirtualStep() {}

void TMainForm::BT_Adr0Click() {}
void TMainForm::BT_Adr200Click() {}
void TMainForm::BT_Adr1000Click() {}
void TMainForm::BT_Adr1500Click() {}
void TMainForm::Button1Click() {}
void TMainForm::BT_Adr2300Click() {}
void TMainForm::Button3Click() {}
void TMainForm::BT_Adr3000Click() {}
void TMainForm::BT_Adr7000Click() {}
void TMainForm::BT_Adr10000Click() {}

} // namespace tarvolin
