#include "workbench/workspace.h"

#include "workbench/json_reading.h"
#include "workbench/json_rows.h"
#include "workbench/register_map_file.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace tarvolin {
namespace {

const QString kDevices = QStringLiteral("devices");
const QString kName = QStringLiteral("name");
const QString kUnit = QStringLiteral("unit");
const QString kPollMs = QStringLiteral("pollMs");
const QString kAddressBase = QStringLiteral("addressBase");
const QString kReadAcrossGaps = QStringLiteral("readAcrossGaps");
const QString kRows = QStringLiteral("rows");
const QString kAlways = QStringLiteral("always");

WorkspaceReadResult failure(const FileError& error) {
    WorkspaceReadResult r;
    r.error = error;
    return r;
}

std::optional<FileError> readDevice(const JsonReading& reading, const QJsonValue& value,
                                    const QString& at, WorkbenchDevice& device) {
    if (!value.isObject()) return reading.atValue(at, QStringLiteral("a device is an object"));
    const QJsonObject o = value.toObject();
    const QStringList fields = {kName, kUnit, kPollMs, kAddressBase, kReadAcrossGaps, kRows};
    if (auto e = reading.checkMembers(o, at, fields, fields)) return e;
    int64_t unit = 0, poll = 0, base = 0;
    std::optional<FileError> e;
    if ((e = reading.string(o, at, kName, device.name)) ||
        (e = reading.integer(o, at, kUnit, kMinUnit, kMaxUnit, unit)) ||
        (e = reading.integer(o, at, kPollMs, kMinPollMs, kMaxPollMs, poll)) ||
        (e = reading.integer(o, at, kAddressBase, 0, 1, base)))
        return e;
    const QString nameAt = jsonPath(at, kName);
    if (device.name.trimmed().isEmpty())
        return reading.atValue(nameAt, QStringLiteral("a device needs a name"));
    if (device.name.size() > kMaxNameLength || !isShownText(device.name))
        return reading.atValue(nameAt, QStringLiteral("a device's name is at most %1 characters, "
                                                      "none of them a control or invisible one")
                                           .arg(kMaxNameLength));
    device.unit = int(unit);
    device.pollMs = int(poll);
    device.base = base == 1 ? AddressBase::one : AddressBase::zero;
    const QJsonValue gaps = o.value(kReadAcrossGaps);
    if (gaps.isString() && gaps.toString() == kAlways) {
        device.readAcrossGaps = kReadAcrossAlways;
    } else {
        int64_t n = 0;
        if (!gaps.isDouble() || reading.integer(o, at, kReadAcrossGaps, 0, kMaxReadAcrossGaps, n))
            return reading.atValue(jsonPath(at, kReadAcrossGaps),
                                   QStringLiteral("\"readAcrossGaps\" is a whole number from 0 "
                                                  "to %1, or \"always\"")
                                       .arg(kMaxReadAcrossGaps));
        device.readAcrossGaps = int(n);
    }
    return readJsonRows(reading, o.value(kRows), jsonPath(at, kRows), device.base, kMapMaxRows,
                        device.rows);
}

} // namespace

PlanSettings planSettingsOf(const WorkbenchDevice& device) {
    PlanSettings s;
    s.readAcrossGaps = device.readAcrossGaps;
    return s;
}

WorkspaceReadResult readWorkspaceJson(QByteArrayView contents) {
    const TextOfFile file = textOfFile(contents, kWorkspaceMaxBytes, QStringLiteral("workspace"));
    if (!file.ok()) return failure(file.error);
    const JsonReading reading(file.utf8);
    if (!reading.parsed()) return failure(*reading.syntaxError());
    if (!reading.top().isObject())
        return failure(reading.atValue(QString(), QStringLiteral("not a workspace: the file is one "
                                                                 "object with \"devices\"")));
    const QJsonObject top = reading.top().toObject();
    if (auto e = reading.checkMembers(top, QString(), {kDevices}, {kDevices})) return failure(*e);
    const QJsonValue devices = top.value(kDevices);
    if (!devices.isArray())
        return failure(reading.atValue(kDevices, QStringLiteral("\"devices\" is an array of devices")));
    const QJsonArray array = devices.toArray();
    if (std::size_t(array.size()) > kWorkspaceMaxDevices)
        return failure(reading.atValue(jsonPath(kDevices, qsizetype(kWorkspaceMaxDevices)),
                                       QStringLiteral("more than %1 devices").arg(kWorkspaceMaxDevices)));
    Workspace workspace;
    QHash<QString, qsizetype> names;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString at = jsonPath(kDevices, i);
        WorkbenchDevice device;
        if (auto e = readDevice(reading, array[i], at, device)) return failure(*e);
        if (const auto seen = names.constFind(device.name); seen != names.constEnd())
            return failure(reading.atValue(jsonPath(at, kName),
                                           QStringLiteral("the device name \"%1\" is given twice "
                                                          "(device %2)")
                                               .arg(device.name)
                                               .arg(*seen + 1)));
        names.insert(device.name, i);
        workspace.devices.push_back(std::move(device));
    }
    WorkspaceReadResult ok;
    ok.workspace = std::move(workspace);
    return ok;
}

QByteArray writeWorkspaceJson(const Workspace& workspace) {
    QStringList devices;
    for (const WorkbenchDevice& d : workspace.devices) {
        const QString gaps = d.readAcrossGaps == kReadAcrossAlways ? jsonString(kAlways)
                                                                   : QString::number(d.readAcrossGaps);
        devices << QStringLiteral("    {\n"
                                  "      \"name\": %1,\n"
                                  "      \"unit\": %2,\n"
                                  "      \"pollMs\": %3,\n"
                                  "      \"addressBase\": %4,\n"
                                  "      \"readAcrossGaps\": %5,\n"
                                  "      \"rows\": %6\n"
                                  "    }")
                       .arg(jsonString(d.name))
                       .arg(d.unit)
                       .arg(d.pollMs)
                       .arg(d.base == AddressBase::one ? 1 : 0)
                       .arg(gaps, jsonRowsText(d.rows, d.base, 6));
    }
    const QString list = devices.isEmpty()
                             ? QStringLiteral("[]")
                             : QLatin1String("[\n") + devices.join(QLatin1String(",\n")) +
                                   QLatin1String("\n  ]");
    return (QLatin1String("{\n  \"devices\": ") + list + QLatin1String("\n}\n")).toUtf8();
}

} // namespace tarvolin
