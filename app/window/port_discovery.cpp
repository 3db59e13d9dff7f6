/*
 * Joins two views of the serial ports, Qt's list and the by-id links, and leaves their merging to
 * portListEntries; nothing is cached, so a later call sees ports plugged in since.
 */
#include "app/window/port_discovery.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <unistd.h>

namespace tarvolin {

namespace {

constexpr const char* byIdFolder = "/dev/serial/by-id";

std::vector<ByIdLink> byIdLinks() {
    std::vector<ByIdLink> links;
    // QDir::System is what lets links to device nodes through; a missing folder gives no entries
    // and so no links.
    const QFileInfoList entries =
        QDir(QString::fromLatin1(byIdFolder)).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink()) continue;
        links.push_back({entry.absoluteFilePath().toStdString(),
                         entry.canonicalFilePath().toStdString()});
    }
    return links;
}

} // namespace

std::vector<PortListEntry> presentSerialPorts() {
    std::vector<SerialPortRecord> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortRecord port;
        port.systemPath = info.systemLocation().toStdString();
        port.manufacturer = info.manufacturer().toStdString();
        port.product = info.description().toStdString();
        port.serialNumber = info.serialNumber().toStdString();
        // Both reading and writing must be permitted for the port to count as accessible.
        port.accessible = ::access(port.systemPath.c_str(), R_OK | W_OK) == 0;
        ports.push_back(std::move(port));
    }
    return portListEntries(ports, byIdLinks());
}

} // namespace tarvolin
