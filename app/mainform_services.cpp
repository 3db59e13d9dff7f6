// The device services: console, log and FIFO channels, remote commands, clock and update.
#include "app/mainform.h"

namespace tarvolin {

void TMainForm::BtSendClick() {}
void TMainForm::consoleRead() {}
void TMainForm::logRead() {}
void TMainForm::fifoRead() {}

void TMainForm::Bt_RemoteSendClick() {}
void TMainForm::pollRemoteResponse() {}

void TMainForm::BTSetTimeClick() {}
void TMainForm::BtUpdateClick() {}

} // namespace tarvolin
