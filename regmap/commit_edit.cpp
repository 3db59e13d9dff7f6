/*
 * Works out what ending an edit does, without sending or storing anything: the caller acts on the
 * plan. The checks run in order (cancel, writable, conversion, device) and the first that applies
 * ends the planning.
 */
#include "regmap/commit_edit.h"

#include "comm/byte_order.h"

namespace tarvolin {

RegisterWrite writeForRow(const RowState& row) {
    const uint32_t v = static_cast<uint32_t>(row.value);
    RegisterWrite write;
    write.startRegister = row.address;
    write.quantity = isWide(row) ? 2 : 1;
    // A wide row holding 0x00015678 is sent as the bytes 56 78 00 01.
    putBe16(&write.data[0], static_cast<uint16_t>(v));
    if (write.quantity == 2) putBe16(&write.data[2], static_cast<uint16_t>(v >> 16));
    return write;
}

CommitPlan planCommitEdit(const RowState& row, const QString& text, bool cancel,
                          bool deviceAvailable, const QLocale& locale) {
    CommitPlan plan;
    plan.value = row.value;
    if (cancel) {
        plan.reason = NoWriteReason::Cancelled;
        return plan;
    }
    if (!isWritable(row)) {
        plan.reason = NoWriteReason::NotWritable;
        return plan;
    }
    plan.parse = ParseRowValue(text, row, locale);
    if (plan.parse.status == ParseStatus::ConversionError) {
        plan.keepEditing = true;
        return plan;
    }
    // Set before the device check, so the typed value is kept even when nothing can be sent.
    plan.value = plan.parse.value;
    if (!deviceAvailable) {
        plan.reason = NoWriteReason::NoDevice;
        return plan;
    }
    RowState written = row;
    written.value = plan.value;
    plan.write = writeForRow(written);
    return plan;
}

} // namespace tarvolin
