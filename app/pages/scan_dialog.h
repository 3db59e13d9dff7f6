// "Scan…": finds the devices on a line whose settings nobody wrote down, or behind a TCP
// address or range. The scan runs on the link's thread while the line is closed; this dialog
// shows its progress, what it found and the bad frames each setting heard, exports the results,
// and "Use" puts a device's settings into the window's connection controls.
#pragma once

#include "scan/scan_results.h"
#include "scan/scanner.h"

#include <QDialog>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace tarvolin {

class DeviceLink;

class ScanDialog : public QDialog {
    Q_OBJECT
public:
    // What the dialog asks of the window.
    struct Window {
        // The connection controls as they stand: the port's name, the IP box, the transport
        // (0 RTU, 1 TCP/IP, 2 RTU over TCP).
        std::function<QString()> portName;
        std::function<QString()> ipAddress;
        std::function<int()> transport;
        // The line is open (or being opened or listened to): no scan then.
        std::function<bool()> lineBusy;
        // A scan starts or ends: the window keeps Open and Listen off meanwhile.
        std::function<void(bool)> scanning;
        // "Use": the device's settings into the connection controls. `portName` is the port as
        // the user typed it in this dialog. False when the line is in use: nothing changed.
        std::function<bool(const FoundDevice&, const QString& portName)> use;
    };

    ScanDialog(Window window, DeviceLink& link, QWidget* parent);
    ~ScanDialog() override;

    bool running() const { return static_cast<bool>(shared_); }
    // Ends a scan in progress at once (quitting).
    void cancelScan();

    // The handlers, public for tests.
    QCoro::Task<> startClick();
    void cancelClick();
    void exportClick(bool json);
    const std::vector<FoundDevice>& devices() const { return devices_; }
    const std::vector<SettingReport>& settingReports() const { return settings_; }

private:
    struct Shared;
    void build();
    void takeNews();
    void addRow(const FoundDevice& device);
    void showBadFrames();
    bool makeRequest(ScanRequest& request);
    void setRunning(bool running);
    void transportChanged();

    Window window_;
    DeviceLink& link_;
    std::shared_ptr<Shared> shared_;
    std::vector<FoundDevice> devices_;
    std::vector<SettingReport> settings_;
    QString scannedPortName_;

    QRadioButton* serial_ = nullptr;
    QRadioButton* tcp_ = nullptr;
    QRadioButton* rtuOverTcp_ = nullptr;
    QComboBox* port_ = nullptr;
    std::vector<QCheckBox*> rates_;
    QLineEdit* otherRates_ = nullptr;
    std::vector<QCheckBox*> parities_;
    QLineEdit* address_ = nullptr;
    QSpinBox* parallel_ = nullptr;
    QLineEdit* units_ = nullptr;
    QRadioButton* findStation_ = nullptr;
    QRadioButton* fullSweep_ = nullptr;
    QSpinBox* latency_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* exportCsv_ = nullptr;
    QPushButton* exportJson_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* badFrames_ = nullptr;
    QTableWidget* table_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace tarvolin
