// A group of radio buttons with one item index, like the forms library's radio group: setting
// the index from code checks its button and runs the click event just as a user's click does.
#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace tarvolin {

class TRadioGroup : public QFrame {
    Q_OBJECT
public:
    TRadioGroup(const QStringList& items, int columns, QWidget* parent = nullptr);

    int count() const;
    // -1 when no item is checked.
    int itemIndex() const;
    // Values outside the list are pulled to -1 or the last item.
    void setItemIndex(int index);

    // A further item, the next index, whose button the caller places outside the group's frame
    // (where a new choice fits without moving what is there). It belongs to the group in every
    // other way: one checked item among all, the click event, and the group's enabled state.
    QRadioButton* addItemOutside(const QString& text, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

signals:
    // An item became the checked one, by the user or by setItemIndex.
    void clicked();

private:
    QButtonGroup* buttons_;
    QList<QRadioButton*> outside_;
};

} // namespace tarvolin
