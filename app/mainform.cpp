#include "app/mainform.h"

#include "app/version.h"

namespace tarvolin {

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QString::asprintf("Tarvolin - V%d.%d.%d.%d", TARVOLIN_VERSION_MAJOR,
                                     TARVOLIN_VERSION_MINOR, TARVOLIN_VERSION_PATCH,
                                     TARVOLIN_VERSION_TWEAK));
}

} // namespace tarvolin
