// The port box: an editable combo box that says when its list is about to drop down, so that
// the ports present at that moment can be put at its top.
#pragma once

#include <QComboBox>

namespace tarvolin {

class TPortComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        emit aboutToShowPopup();
        QComboBox::showPopup();
    }

signals:
    void aboutToShowPopup();
};

} // namespace tarvolin
