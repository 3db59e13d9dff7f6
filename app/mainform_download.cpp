// Firmware and profile download on the download thread.
#include "app/mainform.h"

namespace tarvolin {

void TMainForm::createDownloadThread() {}

void TMainForm::BtDownloadClick() {}

} // namespace tarvolin
