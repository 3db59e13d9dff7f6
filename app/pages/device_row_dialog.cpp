/*
 * Asks the user for one row's fields and hands them back as texts, through a modal dialog built
 * here or through a replacement function. The replacement is used when one is set; otherwise the
 * widgets are filled from the request and the call blocks until the dialog closes. On OK the
 * widgets' texts are gathered and passed to the request's check, whose message keeps the dialog
 * open. No text is turned into a number here. The replacement is the only state that outlasts a
 * call.
 */
#include "app/pages/device_row_dialog.h"

#include "app/controls/named.h"
#include "workbench/register_order.h"
#include "workbench/register_table.h"
#include "workbench/value_type.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvolin {

namespace {

// Built on the first call, so it exists whenever a replacement is set. It starts empty, which
// stands for the modal dialog.
RowEditHandler& handler() {
    static RowEditHandler current;
    return current;
}

// A box whose list only suggests: other texts can be typed too, and NoInsert keeps them from being
// added to the list.
QComboBox* editableBox(const char* name, const QStringList& items, const QString& text,
                       QWidget* parent) {
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    // Set after the items are added, because the first items put into an empty box select the
    // first one and would overwrite the text.
    box->setEditText(text);
    return box;
}

std::optional<RowTexts> runModal(QWidget* parent, const RowEditRequest& request) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DeviceRowDialog"));
    dialog.setWindowTitle(request.title);
    auto* form = new QFormLayout;
    const RowTexts& t = request.row;
    auto* name = named(new QLineEdit(t.name, &dialog), "ED_RowName");
    // A starting name longer than the limit is cut to it here, not only what is typed later.
    name->setMaxLength(kMaxNameLength);
    auto* address = named(new QLineEdit(t.address, &dialog), "ED_RowAddress");
    QStringList tables;
    for (const RegisterTableInfo& info : registerTables()) tables << QString::fromLatin1(info.name);
    auto* table = named(new QComboBox(&dialog), "CB_RowTable");
    table->addItems(tables);
    // This box is not editable, so a text that matches no item leaves the first table selected.
    table->setCurrentText(t.table);
    QStringList types;
    // The plain kind names of strings and bit fields are left out; complete examples with a length
    // and a bit range are added below, for the user to pick and change.
    for (const ValueKindInfo& info : valueKinds())
        if (info.kind != ValueKind::string && info.kind != ValueKind::bitField)
            types << QString::fromLatin1(info.name);
    types << QStringLiteral("string 8") << QStringLiteral("bits 0-7");
    auto* type = editableBox("CB_RowType", types, t.type, &dialog);
    // The empty first entry lets the user go back to giving no order.
    QStringList orders{QString()};
    for (const RegisterOrderInfo& info : registerOrders()) orders << QString::fromLatin1(info.name32);
    for (const RegisterOrderInfo& info : registerOrders()) orders << QString::fromLatin1(info.name64);
    auto* order = editableBox("CB_RowOrder", orders, t.order, &dialog);
    auto* scale = named(new QLineEdit(t.scale, &dialog), "ED_RowScale");
    auto* offset = named(new QLineEdit(t.offset, &dialog), "ED_RowOffset");
    auto* decimals = named(new QLineEdit(t.decimals, &dialog), "ED_RowDecimals");
    decimals->setPlaceholderText(QStringLiteral("auto"));
    auto* unit = named(new QLineEdit(t.unit, &dialog), "ED_RowUnit");
    unit->setMaxLength(kMaxUnitLength);
    auto* writable = named(new QCheckBox(QStringLiteral("Writable"), &dialog), "CB_RowWritable");
    writable->setChecked(t.writable);
    form->addRow(QStringLiteral("Name"), name);
    form->addRow(request.base == AddressBase::one ? QStringLiteral("Address (from 1)")
                                                  : QStringLiteral("Address (from 0)"),
                 address);
    form->addRow(QStringLiteral("Table"), table);
    form->addRow(QStringLiteral("Type"), type);
    form->addRow(QStringLiteral("Order"), order);
    form->addRow(QStringLiteral("Scale"), scale);
    form->addRow(QStringLiteral("Offset"), offset);
    form->addRow(QStringLiteral("Decimals"), decimals);
    form->addRow(QStringLiteral("Unit"), unit);
    form->addRow(QString(), writable);

    auto* problem = named(new QLabel(&dialog), "RowProblem");
    problem->setWordWrap(true);
    problem->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addWidget(buttons);

    // Filled at each press of OK and returned only after the dialog was accepted, so the caller
    // gets exactly the texts that passed the check.
    RowTexts typed;
    const auto fields = [&] {
        RowTexts r;
        r.name = name->text();
        r.address = address->text();
        r.table = table->currentText();
        r.type = type->currentText();
        r.order = order->currentText();
        r.scale = scale->text();
        r.offset = offset->text();
        r.decimals = decimals->text();
        r.unit = unit->text();
        r.writable = writable->isChecked();
        return r;
    };
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK does not close the dialog by itself: accept() is reached only when there is no check or
    // the check finds nothing wrong. The captures by reference hold because exec() returns before
    // these locals go.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        typed = fields();
        // What is typed stays in the fields while it is refused.
        if (request.check) {
            if (const std::optional<QString> wrong = request.check(typed)) {
                problem->setText(*wrong);
                return;
            }
        }
        dialog.accept();
    });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return typed;
}

} // namespace

void setRowEditHandler(RowEditHandler replacement) {
    handler() = std::move(replacement);
}

std::optional<RowTexts> editDeviceRow(QWidget* parent, const RowEditRequest& request) {
    return handler() ? handler()(parent, request) : runModal(parent, request);
}

} // namespace tarvolin
