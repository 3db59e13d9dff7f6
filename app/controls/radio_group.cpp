/*
 * Keeps radio buttons in one exclusive QButtonGroup whose ids are the item indexes, so reading,
 * setting and counting items all go through that group. Buttons inside the frame and those placed
 * outside it share the same numbering and the same clicked signal.
 */
#include "app/controls/radio_group.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

namespace tarvolin {

TRadioGroup::TRadioGroup(const QStringList& items, int columns, QWidget* parent)
    : QFrame(parent), buttons_(new QButtonGroup(this)) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        buttons_->addButton(button, i);
        // Items fill row by row: with 3 columns, item 4 lands in row 1, column 1. columns must not
        // be 0.
        layout->addWidget(button, i / columns, i % columns);
    }
    connect(buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // A change of choice toggles two buttons, one off and one on; only the second counts, so
        // clicked is emitted once.
        if (checked) emit clicked();
    });
}

QRadioButton* TRadioGroup::addItemOutside(const QString& text, QWidget* parent) {
    auto* button = new QRadioButton(text, parent);
    // count() is read before the button joins, so with 3 items the new one gets id 3.
    buttons_->addButton(button, count());
    // Qt passes the enabled state only to child widgets, so a button with another parent is set
    // here and in changeEvent.
    button->setEnabled(isEnabled());
    outside_.append(button);
    return button;
}

void TRadioGroup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        for (QRadioButton* button : outside_) button->setEnabled(isEnabled());
    QFrame::changeEvent(event);
}

int TRadioGroup::count() const {
    return static_cast<int>(buttons_->buttons().size());
}

int TRadioGroup::itemIndex() const {
    return buttons_->checkedId();
}

void TRadioGroup::setItemIndex(int index) {
    index = std::clamp(index, -1, count() - 1);
    // Past this line a negative index means that some button is checked, so checkedButton() below
    // is not null.
    if (index == itemIndex()) return;
    if (index < 0) {
        // An exclusive group cannot uncheck its last checked button.
        buttons_->setExclusive(false);
        buttons_->checkedButton()->setChecked(false);
        buttons_->setExclusive(true);
        return;
    }
    buttons_->button(index)->setChecked(true);
}

} // namespace tarvolin
