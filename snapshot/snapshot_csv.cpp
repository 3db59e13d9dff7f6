/*
 * Turns a snapshot into UTF-8 CSV text and such text back into a snapshot. Writing puts one fixed
 * header line before a line for each row. Reading checks the size and encoding of the whole text
 * first, then takes it line by line: the header must come first, and each later line is split into
 * fields, checked field by field and tested for a repeated address. The first fault ends the read
 * with its line number, so a caller gets a whole snapshot or an error, not the rows read up to
 * there.
 */
#include "snapshot/snapshot_csv.h"

#include "snapshot/csv_text.h"
#include "snapshot/value_log.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

namespace tarvolin {

namespace {

// The values index the fields of a split line, so their order must be that of kColumns and of the
// list that snapshotCsvRows passes to csvLine. A column added or moved has to change in all three
// places.
enum Column { cMap, cUnit, cAddress, cName, cType, cValue, cRegisters, cTime, cWritable, cStatus };
const QStringList kColumns = {
    QStringLiteral("map"),       QStringLiteral("unit"), QStringLiteral("address"),
    QStringLiteral("name"),      QStringLiteral("type"), QStringLiteral("value"),
    QStringLiteral("registers"), QStringLiteral("time"), QStringLiteral("writable"),
    QStringLiteral("status"),
};

// A decimal number of digits only, within [low, high].
std::optional<int> plainNumber(QStringView text, int low, int high) {
    // At most six digits, so toInt cannot overflow and the range check sees the real number.
    // Leading zeros pass: "000012" is 12.
    if (text.isEmpty() || text.size() > 6) return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const int n = text.toInt();
    if (n < low || n > high) return std::nullopt;
    return n;
}

// One register as written in the registers column: the prefix is required, then one to four
// digits, so the value fits 16 bits and the cast drops nothing. "0x1F" gives 31.
std::optional<uint16_t> hexWordOf(QStringView text) {
    if (!text.startsWith(QLatin1String("0x")) && !text.startsWith(QLatin1String("0X")))
        return std::nullopt;
    const QStringView digits = text.mid(2);
    if (digits.isEmpty() || digits.size() > 4) return std::nullopt;
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    return static_cast<uint16_t>(digits.toUInt(nullptr, 16));
}

// The reverse of snapshotStatusText: a new status word must be added to both.
std::optional<int> statusOf(QStringView text) {
    if (text == QLatin1String("ok")) return 0;
    if (text == QLatin1String("not read")) return kNotRead;
    if (!text.startsWith(QLatin1String("error "))) return std::nullopt;
    bool ok = false;
    const int rc = text.mid(6).toInt(&ok);
    // 0 and kNotRead have words of their own. Taking "error 0" would make a failed row count as
    // read.
    if (!ok || rc == 0 || rc == kNotRead) return std::nullopt;
    return rc;
}

std::optional<GroupKind> gridOf(QStringView text) {
    if (text == gridName(GroupKind::Main)) return GroupKind::Main;
    if (text == gridName(GroupKind::Virtual)) return GroupKind::Virtual;
    return std::nullopt;
}

SnapshotReadResult failure(int line, const QString& error) {
    SnapshotReadResult r;
    r.line = line;
    r.error = error;
    return r;
}

// One line of the file as a row, or the reason it is none.
std::optional<SnapshotRow> rowOf(const QStringList& f, QString& error) {
    // Must stay the first check, because everything below indexes the fields without looking at
    // their number.
    if (f.size() != kColumns.size()) {
        error = QStringLiteral("%1 fields instead of %2").arg(f.size()).arg(kColumns.size());
        return std::nullopt;
    }
    SnapshotRow row;
    const std::optional<GroupKind> grid = gridOf(f[cMap]);
    if (!grid) {
        error = QStringLiteral("unknown map \"%1\"").arg(f[cMap]);
        return std::nullopt;
    }
    row.grid = *grid;
    const std::optional<int> unit = plainNumber(f[cUnit], 1, 247);
    if (!unit) {
        error = QStringLiteral("unit \"%1\" is not 1 to 247").arg(f[cUnit]);
        return std::nullopt;
    }
    row.unit = *unit;
    const std::optional<int> address = plainNumber(f[cAddress], 0, 65535);
    if (!address) {
        error = QStringLiteral("address \"%1\" is not 0 to 65535").arg(f[cAddress]);
        return std::nullopt;
    }
    row.address = static_cast<uint16_t>(*address);
    row.name = f[cName];
    const int type = typeCodeOf(f[cType]);
    if (type < 0) {
        error = QStringLiteral("unknown type \"%1\"").arg(f[cType]);
        return std::nullopt;
    }
    row.type = static_cast<uint8_t>(type);
    if (f[cWritable] != QLatin1String("0") && f[cWritable] != QLatin1String("1")) {
        error = QStringLiteral("writable \"%1\" is not 0 or 1").arg(f[cWritable]);
        return std::nullopt;
    }
    row.writable = f[cWritable] == QLatin1String("1");
    const std::optional<int> status = statusOf(f[cStatus]);
    if (!status) {
        error = QStringLiteral("unknown status \"%1\"").arg(f[cStatus]);
        return std::nullopt;
    }
    row.readResult = *status;
    if (!row.read()) {
        // Only a row with status ok may carry data. Any other row keeps the defaults of
        // SnapshotRow: value 0, empty text and an invalid time.
        if (!f[cValue].isEmpty() || !f[cRegisters].isEmpty() || !f[cTime].isEmpty()) {
            error = QStringLiteral("a row that was not read has no value, registers or time");
            return std::nullopt;
        }
        return row;
    }
    const QStringList words = f[cRegisters].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // wide() depends on row.type, which therefore has to be set before this point.
    const int wanted = row.wide() ? 2 : 1;
    if (words.size() != wanted) {
        error = QStringLiteral("%1 registers instead of %2 for a %3 value")
                    .arg(words.size())
                    .arg(wanted)
                    .arg(f[cType]);
        return std::nullopt;
    }
    uint32_t value = 0;
    for (int w = 0; w < words.size(); ++w) {
        const std::optional<uint16_t> word = hexWordOf(words[w]);
        if (!word) {
            error =
                QStringLiteral("register \"%1\" is not a hexadecimal 16-bit word").arg(words[w]);
            return std::nullopt;
        }
        // The first word is the low half: "0x0001 0x0002" gives 0x00020001, which is 131073.
        value |= uint32_t(*word) << (16 * w);
    }
    // A one-register value is sign-extended, as grid rows keep it: "0xFFFE" becomes -2, whatever
    // the type. A wide value already fills all 32 bits.
    row.value = row.wide() ? static_cast<int32_t>(value)
                           : static_cast<int32_t>(static_cast<int16_t>(value));
    // The text is taken as it stands and is not checked against the registers.
    row.text = f[cValue];
    row.readAt = QDateTime::fromString(f[cTime], Qt::ISODateWithMs);
    if (!row.readAt.isValid()) {
        error = QStringLiteral("time \"%1\" is no date and time").arg(f[cTime]);
        return std::nullopt;
    }
    // A time written with an offset is accepted and converted: 12:00+02:00 is kept as 10:00 UTC.
    row.readAt = row.readAt.toUTC();
    return row;
}

} // namespace

QString snapshotStatusText(int readResult) {
    if (readResult == 0) return QStringLiteral("ok");
    if (readResult == kNotRead) return QStringLiteral("not read");
    return QStringLiteral("error %1").arg(readResult);
}

QString snapshotHeader() {
    return kColumns.join(QLatin1Char(','));
}

QByteArray writeSnapshotCsv(const Snapshot& snapshot) {
    return (snapshotHeader() + QLatin1Char('\n')).toUtf8() + snapshotCsvRows(snapshot);
}

// The rows alone, each ended by a line feed, without the header that readSnapshotCsv insists on.
// An empty snapshot gives an empty array.
QByteArray snapshotCsvRows(const Snapshot& snapshot) {
    QString text;
    // About 100 characters a row is only an estimate that saves reallocations; longer rows still
    // fit.
    text.reserve(qsizetype(snapshot.rows.size()) * 100 + 100);
    for (const SnapshotRow& row : snapshot.rows) {
        const bool read = row.read();
        // Value, registers and time are left empty for a row that was not read, since rowOf
        // refuses such a row if one of them is filled.
        text += csvLine(
            {gridName(row.grid), QString::number(row.unit), QString::number(row.address), row.name,
             typeName(row.type), read ? row.text : QString(), read ? registersText(row) : QString(),
             read ? row.readAt.toUTC().toString(Qt::ISODateWithMs) : QString(),
             row.writable ? QStringLiteral("1") : QStringLiteral("0"), snapshotStatusText(row.readResult)});
        text += QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString SnapshotReadResult::message() const {
    return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(error) : error;
}

SnapshotReadResult readSnapshotCsv(QByteArrayView contents) {
    if (contents.size() > kSnapshotMaxBytes)
        return failure(0, QStringLiteral("the file is larger than %1 MiB: no snapshot")
                              .arg(kSnapshotMaxBytes / (1024 * 1024)));
    if (contents.isEmpty()) return failure(0, QStringLiteral("the file is empty"));
    // The contents come in one piece. Stateless makes a character cut off at the end an error
    // instead of holding it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(contents);
    if (decoder.hasError())
        return failure(0, QStringLiteral("the file is not UTF-8 text (saved in another "
                                         "encoding?)"));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1); // a spreadsheet's byte order mark
    // A zero byte is valid UTF-8, so the decoder lets it through. Plain ASCII text saved as UTF-16
    // without a byte order mark is caught here.
    if (text.contains(QChar(0))) return failure(0, QStringLiteral("the file holds NUL bytes"));

    const QStringList lines = text.split(QLatin1Char('\n'));
    Snapshot snapshot;
    bool headerSeen = false;
    QSet<quint32> keys; // map and address
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Counted from 1 with blank lines included, so that the number agrees with a text
        // editor's.
        const int lineNo = int(i) + 1;
        QStringView lineText(lines[i]);
        // Accepts files with CR LF line ends; without this the header comparison would fail on
        // them.
        if (lineText.endsWith(QLatin1Char('\r'))) lineText.chop(1);
        if (lineText.trimmed().isEmpty()) continue; // blank lines, and after the last line end
        if (!headerSeen) {
            if (lineText != snapshotHeader())
                return failure(lineNo, QStringLiteral("not a Tarvolin snapshot: the first line "
                                                      "is not \"%1\"")
                                           .arg(snapshotHeader()));
            headerSeen = true;
            continue;
        }
        // Tested before the line is parsed: exactly kSnapshotMaxRows rows pass, and the next line
        // that is not blank ends the read.
        if (snapshot.rows.size() >= kSnapshotMaxRows)
            return failure(lineNo,
                           QStringLiteral("more than %1 rows: no snapshot").arg(kSnapshotMaxRows));
        QString error;
        const std::optional<QStringList> fields = splitCsvLine(lineText, error);
        if (!fields) return failure(lineNo, error);
        std::optional<SnapshotRow> row = rowOf(*fields, error);
        if (!row) return failure(lineNo, error);
        // The address fills the low 16 bits and bit 16 tells the grid: address 3000 is 0x0BB8 in
        // Main and 0x10BB8 in Virtual. The unit is not part of the key, so one address under two
        // units of the same grid counts as given twice.
        const quint32 key = (row->grid == GroupKind::Main ? 0u : 0x10000u) | row->address;
        if (keys.contains(key))
            return failure(lineNo, QStringLiteral("%1 address %2 given twice")
                                       .arg(gridName(row->grid))
                                       .arg(row->address));
        keys.insert(key);
        snapshot.rows.push_back(std::move(*row));
    }
    // Reached when the text has nothing but blank lines.
    if (!headerSeen) return failure(0, QStringLiteral("the file is empty"));
    if (snapshot.rows.empty()) return failure(0, QStringLiteral("no rows after the header"));
    SnapshotReadResult ok;
    ok.snapshot = std::move(snapshot);
    return ok;
}

// openError is set only when the file could not be opened, which lets a caller tell that from
// contents that were refused.
SnapshotReadResult loadSnapshotFile(const QString& path) {
    SnapshotReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.openError = file.errorString();
        result.error = QStringLiteral("cannot be read: %1").arg(result.openError);
        return result;
    }
    if (file.size() > kSnapshotMaxBytes) {
        result.error = QStringLiteral("the file is larger than %1 MiB: no snapshot")
                           .arg(kSnapshotMaxBytes / (1024 * 1024));
        return result;
    }
    // Reads one byte past the limit at most, so a file that grew after the size check is still
    // refused by readSnapshotCsv and not silently cut.
    return readSnapshotCsv(file.read(kSnapshotMaxBytes + 1));
}

} // namespace tarvolin
