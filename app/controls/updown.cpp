/*
 * Steps a number between two limits by arrow buttons or by the Up and Down keys of an associated
 * edit. Both ways end in step(), which starts from position(), so a number typed in the edit is
 * the base of the next step. pos_ holds the last value set by code or by a step, and is used when
 * the edit holds no number.
 */
#include "app/controls/updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tarvolin {

namespace {

QToolButton* arrowButton(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // Pressing an arrow leaves the focus where it was, so the user can go on typing in the edit.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(17);
    return button;
}

} // namespace

TUpDown::TUpDown(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(maximum), pos_(std::clamp(position, minimum, maximum)),
      up_(arrowButton(Qt::UpArrow, this)), down_(arrowButton(Qt::DownArrow, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void TUpDown::setAssociate(QLineEdit* edit) {
    // Without this the former edit's arrow keys would still reach eventFilter, where they no
    // longer match associate_.
    if (associate_) associate_->removeEventFilter(this);
    associate_ = edit;
    if (associate_) {
        associate_->installEventFilter(this);
        associate_->setText(QString::number(pos_));
        // The arrows stand beside the edit, exactly as tall as it is.
        setFixedHeight(associate_->sizeHint().height());
    }
}

int TUpDown::position() const {
    if (associate_) {
        bool ok = false;
        // Parsed wider than int so that a huge number is clamped, not rejected: with limits 1 to
        // 50, "9999999999" gives 50, while an empty text or "abc" gives pos_.
        const qlonglong typed = associate_->text().trimmed().toLongLong(&ok);
        if (ok) return static_cast<int>(std::clamp<qlonglong>(typed, min_, max_));
    }
    return pos_;
}

void TUpDown::setPosition(int value) {
    pos_ = std::clamp(value, min_, max_);
    if (associate_) associate_->setText(QString::number(pos_));
}

void TUpDown::step(int delta) {
    const int current = position();
    const int next = std::clamp(current + delta, min_, max_);
    // At a limit nothing is emitted, neither changing nor clicked.
    if (next == current) return;
    bool allow = true;
    // Handlers run while the old position still stands; clicked comes after the new one is set.
    emit changing(&allow);
    if (!allow) return;
    setPosition(next);
    emit clicked();
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == associate_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? +1 : -1);
            // The key is consumed even when no step was made, so it does not reach the edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarvolin
