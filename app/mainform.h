/*
 * Declares the main form's widget class, which main() creates without a parent.
 */
#pragma once

#include <QMainWindow>

namespace tarvolin {

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
};

} // namespace tarvolin
