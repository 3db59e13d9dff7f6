#include "cli/commands/common.h"

namespace tarvolin::cli::commands {

std::optional<GroupKind> mapOption(const ParsedLine& line, std::string& error) {
    GroupKind grid = GroupKind::Main;
    if (line.has("map") && !gridFromWord(line.value("map"), grid)) {
        error = "--map '" + line.value("map") + "' is neither data1 nor virtual";
        return std::nullopt;
    }
    return grid;
}

QStringList qWords(const std::vector<std::string>& words) {
    QStringList out;
    for (const std::string& word : words) out << QString::fromStdString(word);
    return out;
}

ExitCode readExit(const std::vector<SnapshotRow>& rows) {
    for (const SnapshotRow& row : rows)
        if (!row.read() && row.readResult != kNotRead) return ExitCode::deviceError;
    return ExitCode::ok;
}

ExitCode readExit(const std::vector<int>& results) {
    for (int result : results)
        if (result != 0 && result != kNotRead) return ExitCode::deviceError;
    return ExitCode::ok;
}

StationSession::Progress barFor(CommandContext& context, const std::string& label) {
    return [&context, label](std::size_t done, std::size_t total) {
        if (total > 1) context.progress.show(label, done, total);
    };
}

std::string noArguments(const ParsedLine& line, const ConnectionSpec&) {
    if (!line.args.empty()) return line.command + " takes no words: '" + line.args.front() + "'";
    return {};
}

} // namespace tarvolin::cli::commands
