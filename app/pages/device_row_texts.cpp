/*
 * Turns the row dialog's texts into a row, or into a problem tied to one field. The numeric fields
 * are read here, in the order address, scale, offset, decimals, and the first that cannot be read
 * ends the work. Otherwise the collected input goes to buildRow, which has the last word on names,
 * ranges and the row's rules.
 */
#include "app/pages/device_row_texts.h"

#include <QLocale>

namespace tarvolin {

namespace {

RowBuild problem(RowField field, const QString& message) {
    RowBuild b;
    b.problem = RowProblem{field, message};
    return b;
}

// Reads a number the same way whatever the computer's locale: "2,5" becomes "2.5" and gives 2.5.
// Nothing comes back for blank text as well as for text that is no number, so callers test for
// blank first.
std::optional<double> numberOf(QString text) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional(v) : std::nullopt;
}

} // namespace

RowBuild buildRowFromTexts(const RowTexts& t, AddressBase base) {
    RowInput in;
    in.name = t.name.trimmed();
    in.table = t.table.trimmed();
    in.type = t.type.trimmed();
    in.order = t.order.trimmed();
    in.unit = t.unit.trimmed();
    in.writable = t.writable;

    const QString address = t.address.trimmed();
    // Six characters at most, so the conversion below cannot overflow. Only the form is checked:
    // 70000 passes here and its range is left to buildRow, while "-1" and "0x10" stop here.
    bool digits = !address.isEmpty() && address.size() <= 6;
    // isDigit() also accepts the digits of other scripts; the bound of 128 leaves only 0 to 9.
    for (const QChar c : address) digits = digits && c.isDigit() && c.unicode() < 128;
    if (!digits)
        return problem(RowField::address,
                       QStringLiteral("\"%1\" is no address: decimal digits, %2 to %3")
                           .arg(address)
                           .arg(base == AddressBase::one ? 1 : 0)
                           .arg(base == AddressBase::one ? 65536 : 65535));
    in.address = address.toLongLong();

    // A blank scale or offset is no error: the field keeps the value RowInput starts with.
    if (!t.scale.trimmed().isEmpty()) {
        const std::optional<double> scale = numberOf(t.scale);
        if (!scale)
            return problem(RowField::scale,
                           QStringLiteral("\"%1\" is no number").arg(t.scale.trimmed()));
        in.scale = *scale;
    }
    if (!t.offset.trimmed().isEmpty()) {
        const std::optional<double> offset = numberOf(t.offset);
        if (!offset)
            return problem(RowField::offset,
                           QStringLiteral("\"%1\" is no number").arg(t.offset.trimmed()));
        in.offset = *offset;
    }
    const QString decimals = t.decimals.trimmed();
    // Blank and "auto", in any case of letters, leave the decimals as RowInput starts them.
    if (!decimals.isEmpty() && decimals.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        bool ok = false;
        const int d = decimals.toInt(&ok);
        if (!ok)
            return problem(RowField::decimals,
                           QStringLiteral("\"%1\" is neither auto nor a number of places")
                               .arg(decimals));
        in.decimals = d;
    }
    return buildRow(in, base);
}

QString rowProblemText(const RowProblem& problem) {
    // Both texts go in with one arg() call, so a percent sign and digit in the message is not
    // taken for a place to fill.
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(rowFieldName(problem.field)),
                                        problem.message);
}

} // namespace tarvolin
