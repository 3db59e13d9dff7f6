#include "regmap/commit_edit.h"

#include "comm/byte_order.h"

namespace tarvolin {

RegisterWrite WriteForRow(const RowState& row) {
    const uint32_t v = static_cast<uint32_t>(row.value);
    RegisterWrite write;
    write.startRegister = row.address;
    write.quantity = IsWide(row) ? 2 : 1;
    putBe16(&write.data[0], static_cast<uint16_t>(v));
    if (write.quantity == 2) putBe16(&write.data[2], static_cast<uint16_t>(v >> 16));
    return write;
}

CommitPlan PlanCommitEdit(const RowState& row, const QString& text, bool cancel,
                          bool deviceAvailable, const QLocale& locale) {
    CommitPlan plan;
    plan.value = row.value;
    if (cancel) {
        plan.reason = NoWriteReason::Cancelled;
        return plan;
    }
    if (!IsWritable(row)) {
        plan.reason = NoWriteReason::NotWritable;
        return plan;
    }
    plan.parse = ParseRowValue(text, row, locale);
    if (plan.parse.status == ParseStatus::ConversionError) {
        plan.keepEditing = true;
        return plan;
    }
    plan.value = plan.parse.value;
    if (!deviceAvailable) {
        plan.reason = NoWriteReason::NoDevice;
        return plan;
    }
    RowState written = row;
    written.value = plan.value;
    plan.write = WriteForRow(written);
    return plan;
}

} // namespace tarvolin
