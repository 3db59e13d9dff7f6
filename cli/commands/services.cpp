// console, log, fifo, remote, settime, update: the station's services and its two commands.
#include "cli/command_table.h"
#include "cli/commands/common.h"
#include "cli/interrupts.h"
#include "services/debug_texts.h"
#include "services/file_record.h"
#include "services/remote_command.h"
#include "station/station_session.h"

#include <QDateTime>

namespace tarvolin::cli::commands {

namespace {

ExitCode resultExit(CommandContext& context, ResultCode rc, const QString& errorText) {
    if (rc == rcOk || rc == rcCancelled) return exitFor(rc);
    context.diag.error(errorText.toStdString());
    return ExitCode::deviceError;
}

// The log or the FIFO: read until it has nothing more, or with --follow each tick until a
// signal.
ExitCode channel(CommandContext& context, uint16_t file, const char* kind) {
    StationSession& session = *context.session;
    std::string error;
    const long long interval = *intOption(context.line, "interval", 0, 86400000, 500, error);
    const bool follow = context.line.has("follow");
    context.endsOnSignal = follow;
    const auto show = [&](const QString& line) { context.out.line(kind, line); };
    for (;;) {
        const StationSession::ChannelRead read = session.readChannel(file);
        if (read.result == rcCancelled) break;
        // A busy device is no failure: the window's read says nothing of it either.
        if (read.outcome.debugLine) {
            context.diag.error(read.outcome.debugLine->toStdString());
            if (!follow || session.link().connectionLost()) return ExitCode::deviceError;
        }
        if (read.outcome.line) {
            show(*read.outcome.line);
            continue;
        }
        if (!follow) return ExitCode::ok;
        if (!session.pause(static_cast<uint32_t>(interval))) break;
    }
    // Followed until a signal: that is how a follow ends.
    return follow ? ExitCode::ok : ExitCode::interrupted;
}

} // namespace

std::string checkConsole(const ParsedLine& line, const ConnectionSpec&) {
    if (line.args.empty()) return "console needs the TEXT to send";
    std::string error;
    if (!intOption(line, "wait", 0, 600000, 1500, error)) return error;
    return {};
}

ExitCode console(CommandContext& context) {
    StationSession& session = *context.session;
    std::string error;
    const long long wait = *intOption(context.line, "wait", 0, 600000, 1500, error);
    QString text;
    for (const std::string& word : context.line.args)
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromStdString(word);
    const ResultCode sent = session.sendConsole(text);
    if (sent != rcOk) return resultExit(context, sent, consoleWriteErrorText(sent));
    const ResultCode read = session.drainChannel(
        kConsoleFile, static_cast<uint32_t>(wait),
        [&](const QString& line) { context.out.line("console", line); });
    return resultExit(context, read, consoleReadErrorText(read));
}

ExitCode log(CommandContext& context) {
    return channel(context, kLogFile, "log");
}

ExitCode fifo(CommandContext& context) {
    return channel(context, kFifoFile, "fifo");
}

namespace {

int commandIndexOf(const std::string& name) {
    for (std::size_t i = 0; i < kRemoteCommands.size(); ++i)
        if (name == kRemoteCommands[i].name) return static_cast<int>(i);
    return -1;
}

RemoteFields remoteFields(const ParsedLine& line) {
    RemoteFields fields;
    fields.commandIndex = commandIndexOf(line.value("command"));
    fields.deviceType = QString::fromStdString(line.value("type", "0"));
    fields.serialNumber = QString::fromStdString(line.value("serial", "0"));
    fields.bytePar = QString::fromStdString(line.value("byte", "0"));
    fields.byteHex = line.has("byte-hex");
    fields.wordPar = QString::fromStdString(line.value("word", "0"));
    fields.wordHex = line.has("word-hex");
    fields.broadcast = line.has("broadcast");
    return fields;
}

QString fieldText(const RemoteFields& fields, RemoteField field) {
    switch (field) {
    case RemoteField::SerialNumber: return fields.serialNumber;
    case RemoteField::DeviceType: return fields.deviceType;
    case RemoteField::BytePar: return fields.bytePar;
    case RemoteField::WordPar: return fields.wordPar;
    case RemoteField::None: break;
    }
    return {};
}

} // namespace

std::string checkRemote(const ParsedLine& line, const ConnectionSpec& connection) {
    if (const std::string error = noArguments(line, connection); !error.empty()) return error;
    if (!line.has("command")) return "remote needs --command NAME";
    if (commandIndexOf(line.value("command")) < 0)
        return "--command '" + line.value("command") +
               "' is none of INF, NVR, NVW, DBR, AUT, VER, OPR, DATA, FUREM, AUX1, AUX2";
    if (!line.has("broadcast") && (!line.has("type") || !line.has("serial")))
        return "remote needs --type and --serial of the device, or --broadcast";
    const RemoteFields fields = remoteFields(line);
    const RemoteCommand command = buildRemoteCommand(fields);
    if (!command.ok)
        return remoteFieldErrorText(command.badField, fieldText(fields, command.badField))
            .toStdString();
    return {};
}

ExitCode remote(CommandContext& context) {
    const RemoteCommand command = buildRemoteCommand(remoteFields(context.line));
    bool answered = false;
    QString failure;
    const ResultCode rc = context.session->remoteCommand(
        command, context.line.has("hexdump"),
        [&](const QStringList& lines) {
            answered = true;
            for (const QString& line : lines) context.out.line("remote", line);
        },
        &failure);
    if (rc == rcOk && !answered) context.diag.note("no answer came from the device");
    return resultExit(context, rc, failure);
}

ExitCode settime(CommandContext& context) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ResultCode rc = context.session->setTime(now);
    if (rc == rcOk) context.diag.note("clock set to " + now.toString(Qt::ISODate).toStdString());
    return resultExit(context, rc, writeErrorText(rc));
}

ExitCode update(CommandContext& context) {
    const ResultCode rc = context.session->update();
    if (rc == rcOk) context.diag.note("update started");
    return resultExit(context, rc, writeErrorText(rc));
}

} // namespace tarvolin::cli::commands
