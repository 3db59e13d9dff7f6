#include "app/controls/string_grid_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>

namespace tarvolin {

namespace {

// The cell editor's delegate. The grid's handlers see every key of the editor before the
// editor's own handling does, so that Enter and Escape end an edit the way the handlers say.
// The editor hands over each change of its text at once, and it stays open while a message box
// or another program has the focus.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(std::function<bool(QKeyEvent*)> keyPress, QObject* parent)
        : QStyledItemDelegate(parent), keyPress_(std::move(keyPress)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            auto* self = const_cast<CellDelegate*>(this);
            connect(line, &QLineEdit::textEdited, self,
                    [self, line] { emit self->commitData(line); });
        }
        return editor;
    }

    // A cell holds one line of plain text, drawn here directly. The style's general item path
    // lays each cell's text out for wrapping, icons and check boxes first, which costs several
    // times the text itself, and the first frame and every poll paint dozens of cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)
                                               ? QPalette::Normal
                                               : QPalette::Inactive;
        painter->save();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        painter->setFont(opt.font);
        painter->setPen(
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QString text =
            opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width()
                ? opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width())
                : opt.text;
        // Placed as the style places a one-line text layout: a line's height, aligned in the cell.
        const QRect lineRect =
            QStyle::alignedRect(opt.direction, opt.displayAlignment,
                                QSize(textRect.width(), opt.fontMetrics.height()), textRect);
        painter->drawText(lineRect,
                          int(opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                              Qt::TextSingleLine,
                          text);
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.backgroundColor =
                opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

    // Setting the same text again would move the caret to the end while the user types.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && line->text() == index.data(Qt::EditRole).toString()) return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && keyPress_(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::FocusOut) {
            auto* editor = qobject_cast<QWidget*>(watched);
            const QWidget* now = QApplication::focusWidget();
            if (editor && (!now || now->window() != editor->window())) return true;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent*)> keyPress_;
};

// The header row. Its sections are never highlighted, so their labels are never drawn bold;
// the view's own sizing measures every label in bold all the same, which makes the window load
// a bold font it never draws with. The labels are measured here in the font they are drawn in.
class GridHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override {
        if (!model()) return QHeaderView::sectionSizeFromContents(logicalIndex);
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.section = logicalIndex;
        opt.fontMetrics = fontMetrics();
        opt.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    }
};

} // namespace

TStringGridView::TStringGridView(const QList<int>& columnWidths, int rowHeight, QWidget* parent)
    : QTableView(parent), widths_(columnWidths) {
    auto* header = new GridHeader(Qt::Horizontal, this);
    header->setSectionsClickable(true); // as the view's own header has it
    setHorizontalHeader(header);
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CellDelegate([this](QKeyEvent* e) { return editorKeyPress(e); }, this));
    // The address column is the grid's first column; row numbers are not shown.
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The value column takes the grid's free width: a serial number ("3.000123456") needs more
    // than its 83 pixels in the fonts of a Linux desktop.
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(qApp, &QApplication::focusChanged, this, &TStringGridView::focusMoved);
}

void TStringGridView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    applyColumnWidths();
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &TStringGridView::applyColumnWidths,
                Qt::UniqueConnection);
        connect(model, &QAbstractItemModel::columnsInserted, this,
                &TStringGridView::applyColumnWidths, Qt::UniqueConnection);
        connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) { currentCellChanged(current); });
    }
}

void TStringGridView::fitFirstColumnToText() {
    fitFirstColumn_ = true;
    applyColumnWidths();
}

void TStringGridView::applyColumnWidths() {
    for (int c = 0; c < widths_.size(); ++c) horizontalHeader()->resizeSection(c, widths_[c]);
    if (!fitFirstColumn_ || widths_.isEmpty() || !model()) return;
    // The cell delegate keeps this margin on either side of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int widest = 0;
    for (int r = 0; r < model()->rowCount(); ++r)
        widest = std::max(widest, fontMetrics().horizontalAdvance(
                                      model()->index(r, 0).data().toString()));
    // One pixel more for the grid line.
    const int needed = widest + 2 * margin + 1;
    if (needed > widths_[0]) horizontalHeader()->resizeSection(0, needed);
}

int TStringGridView::topRow() const {
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

void TStringGridView::setTopRow(int row) {
    // A rebuild may not have reached the scroll range yet.
    updateGeometries();
    verticalScrollBar()->setValue(row);
}

int TStringGridView::fullyVisibleRows() const {
    const int rowHeight = verticalHeader()->defaultSectionSize();
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

void TStringGridView::clearGridSelection() {
    closeCellEditor();
    if (selectionModel()) selectionModel()->clear();
}

void TStringGridView::editWithKey() {
    editRequested_ = true;
}

bool TStringGridView::cellEditorOpen() const {
    return editorIndex_.isValid() && indexWidget(editorIndex_) != nullptr;
}

void TStringGridView::closeCellEditor() {
    if (!cellEditorOpen()) return;
    closeEditor(indexWidget(editorIndex_), QAbstractItemDelegate::NoHint);
}

void TStringGridView::currentCellChanged(const QModelIndex& current) {
    if (!current.isValid()) return;
    bool canSelect = true;
    emit selectCell(current.column(), current.row() + 1, &canSelect);
    if (!canSelect) clearGridSelection();
}

bool TStringGridView::ownsWidget(const QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

void TStringGridView::focusMoved(QWidget* from, QWidget* to) {
    // A message box or another program taking the focus is not leaving the grid.
    if (!ownsWidget(from) || !to || ownsWidget(to) || to->window() != window()) return;
    // Reported once the focus change is complete: a tab change that takes the focus away runs
    // its own handler first, and a focus that came straight back is no exit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!ownsWidget(QApplication::focusWidget())) emit exited();
        },
        Qt::QueuedConnection);
}

bool TStringGridView::handleKey(QKeyEvent* event) {
    int key = event->key();
    editRequested_ = false;
    emit keyDown(&key, event->modifiers());
    if (editRequested_) {
        editRequested_ = false;
        const QModelIndex index = currentIndex();
        // The editor opens only for a key, and only when a handler asks: it takes the key
        // itself, replacing the cell's text.
        setEditTriggers(QAbstractItemView::AnyKeyPressed);
        openingEditor_ = true;
        const bool opened = edit(index, QAbstractItemView::AnyKeyPressed, event);
        openingEditor_ = false;
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (opened) {
            editorIndex_ = index;
            return true;
        }
    }
    return key == 0;
}

bool TStringGridView::editorKeyPress(QKeyEvent* event) {
    // The key that opened the editor has been seen already.
    if (openingEditor_) return false;
    return handleKey(event);
}

void TStringGridView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace tarvolin
