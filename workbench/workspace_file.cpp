#include "workbench/workspace.h"

#include "host/atomic_file.h"

#include <QFile>

namespace tarvolin {

WorkspaceReadResult loadWorkspaceFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        WorkspaceReadResult r;
        r.error.text = QStringLiteral("cannot be read: %1").arg(file.errorString());
        return r;
    }
    // One byte more than allowed, so that a file too large is told from one just large enough.
    return readWorkspaceJson(file.read(kWorkspaceMaxBytes + 1));
}

bool saveWorkspaceFile(const QString& path, const Workspace& workspace) {
    const QByteArray json = writeWorkspaceJson(workspace);
    return replaceFileAtomically(path.toStdString(),
                                 std::string_view(json.constData(), std::size_t(json.size())));
}

} // namespace tarvolin
