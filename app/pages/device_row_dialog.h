// The dialog of "Add row…" and "Edit row…" in the Devices window: a row's fields as texts
// (name, address in the device's base, table, type, order, scale, offset, decimals, unit,
// writable). OK keeps the dialog open while the row breaks a rule, with what is wrong said
// under the fields. It goes through one replaceable function, like the message boxes, so that
// the window can be driven without a person.
#pragma once

#include "workbench/device_row.h"
#include "workbench/row_input.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvolin {

struct RowEditRequest {
    QString title;
    RowTexts row; // the fields as they start
    AddressBase base = AddressBase::zero;
    // What is wrong with the fields as typed; none: OK may close the dialog.
    std::function<std::optional<QString>(const RowTexts&)> check;
};

// The fields as the user left them on OK, or nothing when the dialog was cancelled.
using RowEditHandler = std::function<std::optional<RowTexts>(QWidget*, const RowEditRequest&)>;

// Replaces how the dialog is shown; an empty handler restores the modal dialog.
void setRowEditHandler(RowEditHandler handler);

std::optional<RowTexts> editDeviceRow(QWidget* parent, const RowEditRequest& request);

} // namespace tarvolin
