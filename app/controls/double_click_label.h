// A label that tells when it is double-clicked: the status bar's counters reset that way.
#pragma once

#include <QLabel>

namespace tarvolin {

class DoubleClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        emit doubleClicked();
        QLabel::mouseDoubleClickEvent(event);
    }
};

} // namespace tarvolin
