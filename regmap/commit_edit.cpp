#include "regmap/commit_edit.h"

namespace tarvolin {

RegisterWrite WriteForRow(const RowState& row) {
    const uint32_t v = static_cast<uint32_t>(row.value);
    RegisterWrite write;
    write.startRegister = row.address;
    write.quantity = IsWide(row) ? 2 : 1;
    write.data = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                  static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16)};
    if (write.quantity == 1) write.data[2] = write.data[3] = 0;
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

QString WriteErrorText(int resultCode) {
    return QStringLiteral("Write Error Result:%1").arg(resultCode);
}

} // namespace tarvolin
