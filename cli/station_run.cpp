#include "cli/station_run.h"

#include "cli/interrupts.h"
#include "cli/line_text.h"
#include "comm/link.h"
#include "station/station_session.h"

namespace tarvolin::cli {

std::optional<int> virtualUnitOf(const ParsedLine& line, std::string& error) {
    const std::optional<long long> unit =
        intOption(line, "virtual-unit", 1, 247, kFirstVirtualModuleUnit, error);
    if (!unit) return std::nullopt;
    return static_cast<int>(*unit);
}

ExitCode runOnStation(const StationRun& run) {
    std::string error;
    const int virtualUnit = virtualUnitOf(run.line, error).value_or(kFirstVirtualModuleUnit);
    ModbusLink link;
    InterruptGuard guard(link);
    const OpenReport opened = openConnection(link, run.connection);
    if (!opened.opened) {
        if (opened.cancelled || Interrupts::stopped()) return asSignalled(ExitCode::interrupted);
        run.diag.error(opened.error);
        return ExitCode::noConnection;
    }
    run.diag.record("opened " + lineText(run.connection));
    StationSession session(link, run.connection.unit, run.connection.klp4, virtualUnit);
    CommandContext context{run.line,     run.connection,    &session,          run.out,
                           run.diag,     run.progress, run.station,      run.stdoutTerminal};
    ExitCode code = run.command.run(context);
    run.progress.clear();
    link.close();
    // A run until interrupted ends well by SIGINT or SIGTERM, not when its output is gone.
    if (Interrupts::stopped() && (!context.endsOnSignal || Interrupts::signal() == SIGPIPE))
        code = worse(code, ExitCode::interrupted);
    return asSignalled(code);
}

} // namespace tarvolin::cli
