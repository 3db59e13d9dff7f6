// An up-down control: two arrow buttons that step a position within limits and show it in an
// associated edit. Like the up-down control of the Windows common controls, the position is
// taken from the edit's text when the user has typed a number there.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace tarvolin {

class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(int minimum, int maximum, int position, QWidget* parent = nullptr);

    // The edit shows the position; typing in it is not a click. Arrow keys in it step.
    void setAssociate(QLineEdit* edit);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    // The number in the associated edit when it holds one (kept within the limits), else the
    // position last set.
    int position() const;
    // Clamped to the limits; also writes the associated edit. Runs no event.
    void setPosition(int value);

    // What a press of the up (+1) or down (-1) arrow does: no wrap at the limits; "changing"
    // may refuse the step; "clicked" follows a step that was made.
    void step(int delta);

signals:
    void changing(bool* allowChange);
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int min_;
    int max_;
    int pos_;
    QLineEdit* associate_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace tarvolin
